#include "module/module_signature.h"

#include <sodium.h>

#include <cstring>

#include "module/blake2b_choice.h"

namespace {

static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64,
              "SignatureScan::hash_state_ holds libsodium's BLAKE2b state");
static_assert(crypto_sign_BYTES == kSignatureSize && crypto_sign_PUBLICKEYBYTES == sizeof(ModuleKey));
static_assert(crypto_generichash_BYTES_MAX == std::tuple_size<ModuleHash>::value);

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void PutLittleEndian(uint64_t value, size_t size, uint8_t* out) {
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLittleEndian(const uint8_t* in, size_t size) {
  uint64_t value = 0;
  for (size_t i = size; i-- > 0;) value = value << 8 | in[i];
  return value;
}

// Whether a file of `file_size` bytes whose last bytes are `last` ends in a
// trailer of an earlier format: its marker, and room for the whole trailer.
bool EndsInFormerTrailer(const uint8_t* last, uint64_t file_size) {
  return (file_size >= kFirstFormatTrailerSize &&
          std::memcmp(last, kFirstFormatMarker, kSignatureMarkerSize) == 0) ||
         (file_size >= kSecondFormatTrailerSize &&
          std::memcmp(last, kSecondFormatMarker, kSignatureMarkerSize) == 0);
}

// Where each part of the trailer begins.
constexpr size_t kAtMidstate = kManifestHashSize;
constexpr size_t kAtSequence = kAtMidstate + kMd5MidstateSize;
constexpr size_t kAtFlags = kAtSequence + 8;
constexpr size_t kAtSignature = kAtFlags + 4;
constexpr size_t kAtMarker = kAtSignature + kSignatureSize;
static_assert(kAtMarker + kSignatureMarkerSize == kSignatureTrailerSize);

}  // namespace

SignedMessage SignedMessageFor(const ModuleHash& module_hash, const SignedFacts& facts) {
  SignedMessage message;
  uint8_t* at = message.data();
  std::memcpy(at, kSignatureContext, sizeof kSignatureContext - 1);
  at += sizeof kSignatureContext - 1;
  PutLittleEndian(facts.sequence, 8, at);
  PutLittleEndian(facts.flags, 4, at + 8);
  at += 12;
  std::memcpy(at, module_hash.data(), module_hash.size());
  at += module_hash.size();
  std::memcpy(at, facts.md5_midstate.bytes, kMd5MidstateSize);
  std::memcpy(at + kMd5MidstateSize, facts.manifest_hash.data(), kManifestHashSize);
  return message;
}

ModuleHash HashSignedManifest(std::string_view handoff_value,
                              const std::vector<std::string>& payload_lines, uint32_t flags) {
  ChooseBlake2bCode();
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  const auto add = [&state](std::string_view line) {
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(line.data()), line.size());
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>("\r\n"), 2);
  };
  add(handoff_value);
  if ((flags & kPayloadUnbound) == 0) {
    for (const std::string& line : payload_lines) add(line);
  }
  ModuleHash hash;
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

SignatureCheck CheckSignedFacts(const SignedFacts& facts, std::string_view handoff_value,
                                const std::vector<std::string>& payload_lines,
                                uint64_t least_sequence) {
  if (HashSignedManifest(handoff_value, payload_lines, facts.flags) != facts.manifest_hash) {
    return SignatureCheck::kOtherManifest;
  }
  return facts.sequence < least_sequence ? SignatureCheck::kOlder : SignatureCheck::kValid;
}

SignatureScan::SignatureScan(uint64_t file_size)
    : file_size_(file_size),
      module_size_(file_size >= kSignatureTrailerSize ? file_size - kSignatureTrailerSize
                                                      : file_size) {
  ChooseBlake2bCode();
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(hash_state_), nullptr, 0,
                          crypto_generichash_BYTES_MAX);
}

void SignatureScan::Update(const uint8_t* data, size_t size) {
  // The last bytes, whatever the file's size: a file of the first format may
  // be shorter than this format's trailer.
  if (size >= kSignatureMarkerSize) {
    std::memcpy(last_, data + size - kSignatureMarkerSize, kSignatureMarkerSize);
  } else if (size > 0) {
    std::memmove(last_, last_ + size, kSignatureMarkerSize - size);
    std::memcpy(last_ + kSignatureMarkerSize - size, data, size);
  }
  if (seen_ < module_size_) {
    const size_t hashed = module_size_ - seen_ < size ? static_cast<size_t>(module_size_ - seen_) : size;
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(hash_state_), data, hashed);
    // The bytes after the module's last whole block, which the MD5 from the
    // midstate goes on with.
    const uint64_t whole = module_size_ & ~uint64_t{63};
    if (seen_ + hashed > whole) {
      const uint64_t from = seen_ > whole ? seen_ : whole;
      std::memcpy(module_tail_ + (from - whole), data + (from - seen_),
                  static_cast<size_t>(seen_ + hashed - from));
    }
    data += hashed;
    size -= hashed;
    seen_ += hashed;
  }
  if (size > 0 && seen_ < file_size_) {
    const size_t kept = file_size_ - seen_ < size ? static_cast<size_t>(file_size_ - seen_) : size;
    std::memcpy(trailer_ + (seen_ - module_size_), data, kept);
    seen_ += kept;
  }
}

SignatureCheck SignatureScan::Check(const ModuleKey& key) {
  if (seen_ != file_size_) return SignatureCheck::kMissing;
  if (EndsInFormerTrailer(last_, file_size_)) return SignatureCheck::kFormerFormat;
  if (file_size_ < kSignatureTrailerSize ||
      std::memcmp(trailer_ + kAtMarker, kSignatureMarker, kSignatureMarkerSize) != 0) {
    return SignatureCheck::kMissing;
  }
  std::memcpy(facts_.manifest_hash.data(), trailer_, kManifestHashSize);
  std::memcpy(facts_.md5_midstate.bytes, trailer_ + kAtMidstate, kMd5MidstateSize);
  facts_.sequence = GetLittleEndian(trailer_ + kAtSequence, 8);
  facts_.flags = static_cast<uint32_t>(GetLittleEndian(trailer_ + kAtFlags, 4));
  ModuleHash hash;
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(hash_state_), hash.data(),
                           hash.size());
  const SignedMessage message = SignedMessageFor(hash, facts_);
  return crypto_sign_verify_detached(trailer_ + kAtSignature, message.data(), message.size(),
                                     key.bytes) == 0
             ? SignatureCheck::kValid
             : SignatureCheck::kWrong;
}

Md5::Digest SignatureScan::FileMd5() const {
  const uint64_t whole = module_size_ & ~uint64_t{63};
  Md5 md5(facts_.md5_midstate, whole);
  md5.Update(module_tail_, static_cast<size_t>(module_size_ - whole));
  md5.Update(trailer_, kSignatureTrailerSize);
  return md5.Final();
}

SignatureCheck CheckModuleSignature(std::string_view file_bytes, const ModuleKey& key,
                                    SignedFacts* facts) {
  SignatureScan scan(file_bytes.size());
  scan.Update(reinterpret_cast<const uint8_t*>(file_bytes.data()), file_bytes.size());
  const SignatureCheck check = scan.Check(key);
  if (facts != nullptr) *facts = scan.facts();
  return check;
}

SignatureCheck CheckModuleFor(std::string_view file_bytes, const ModuleKey& key,
                              std::string_view handoff_value,
                              const std::vector<std::string>& payload_lines,
                              uint64_t least_sequence) {
  SignedFacts facts;
  const SignatureCheck signature = CheckModuleSignature(file_bytes, key, &facts);
  if (signature != SignatureCheck::kValid) return signature;
  return CheckSignedFacts(facts, handoff_value, payload_lines, least_sequence);
}

std::string SignatureTrailer(const SignedFacts& facts, const uint8_t (&signature)[kSignatureSize]) {
  uint8_t trailer[kSignatureTrailerSize];
  std::memcpy(trailer, facts.manifest_hash.data(), kManifestHashSize);
  std::memcpy(trailer + kAtMidstate, facts.md5_midstate.bytes, kMd5MidstateSize);
  PutLittleEndian(facts.sequence, 8, trailer + kAtSequence);
  PutLittleEndian(facts.flags, 4, trailer + kAtFlags);
  std::memcpy(trailer + kAtSignature, signature, kSignatureSize);
  std::memcpy(trailer + kAtMarker, kSignatureMarker, kSignatureMarkerSize);
  return std::string(reinterpret_cast<const char*>(trailer), sizeof trailer);
}

ModuleHash HashModule(std::string_view module) {
  ChooseBlake2bCode();
  ModuleHash hash;
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const uint8_t*>(module.data()),
                     module.size(), nullptr, 0);
  return hash;
}

bool HasSignatureTrailer(std::string_view file_bytes) {
  if (file_bytes.size() < kSignatureMarkerSize) return false;
  const auto* last = reinterpret_cast<const uint8_t*>(file_bytes.data()) + file_bytes.size() -
                     kSignatureMarkerSize;
  return (file_bytes.size() >= kSignatureTrailerSize &&
          std::memcmp(last, kSignatureMarker, kSignatureMarkerSize) == 0) ||
         EndsInFormerTrailer(last, file_bytes.size());
}

bool ParseModuleKey(std::string_view hex, ModuleKey* key) {
  if (hex.size() != 2 * sizeof key->bytes) return false;
  for (size_t i = 0; i < sizeof key->bytes; ++i) {
    const int high = HexValue(hex[2 * i]);
    const int low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    key->bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

std::string LowerHex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}
