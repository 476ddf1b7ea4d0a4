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

}  // namespace

SignedMessage SignedMessageFor(const ModuleHash& module_hash) {
  SignedMessage message;
  std::memcpy(message.data(), kSignatureContext, sizeof kSignatureContext - 1);
  std::memcpy(message.data() + sizeof kSignatureContext - 1, module_hash.data(), module_hash.size());
  return message;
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
  if (seen_ < module_size_) {
    const size_t hashed = module_size_ - seen_ < size ? static_cast<size_t>(module_size_ - seen_) : size;
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(hash_state_), data, hashed);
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
  if (file_size_ < kSignatureTrailerSize || seen_ != file_size_ ||
      std::memcmp(trailer_ + kSignatureSize, kSignatureMarker, kSignatureMarkerSize) != 0) {
    return SignatureCheck::kMissing;
  }
  ModuleHash hash;
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(hash_state_), hash.data(),
                           hash.size());
  const SignedMessage message = SignedMessageFor(hash);
  return crypto_sign_verify_detached(trailer_, message.data(), message.size(), key.bytes) == 0
             ? SignatureCheck::kValid
             : SignatureCheck::kWrong;
}

SignatureCheck CheckModuleSignature(std::string_view file_bytes, const ModuleKey& key) {
  SignatureScan scan(file_bytes.size());
  scan.Update(reinterpret_cast<const uint8_t*>(file_bytes.data()), file_bytes.size());
  return scan.Check(key);
}

ModuleHash HashModule(std::string_view module) {
  ChooseBlake2bCode();
  ModuleHash hash;
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const uint8_t*>(module.data()),
                     module.size(), nullptr, 0);
  return hash;
}

bool HasSignatureTrailer(std::string_view file_bytes) {
  return file_bytes.size() >= kSignatureTrailerSize &&
         file_bytes.substr(file_bytes.size() - kSignatureMarkerSize) ==
             std::string_view(kSignatureMarker, kSignatureMarkerSize);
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
