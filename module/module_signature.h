// The module signature: an Ed25519 signature that an operator appends to the
// protection module, so that a library built with the operator's public key
// loads no module that anyone on the path made, calls it with no handoff
// value or payload lines but those the operator published with it, and never
// goes back to an older module than the one it holds.
//
// A signed module file is the module's bytes, then a trailer of
// kSignatureTrailerSize bytes:
//
//   manifest hash   64 bytes  BLAKE2b-512 of the manifest text it was signed for
//   MD5 midstate    16 bytes  MD5's chaining value after the module's whole
//                             64-byte blocks, its four words little-endian
//   sequence         8 bytes  the publish's number, little-endian
//   flags            4 bytes  little-endian; kPayloadUnbound
//   signature       64 bytes  Ed25519 over the signed message
//   marker           8 bytes  kSignatureMarker
//
// The signed message is kSignatureContext (without its NUL), the sequence and
// the flags as in the trailer, the BLAKE2b-512 of the module's bytes, the MD5
// midstate, then the manifest hash. The manifest text is the handoff value
// followed by CR LF, then each payload line followed by CR LF; with
// kPayloadUnbound, the handoff value and its CR LF alone. The loader ignores
// bytes after the image, so the file stays a loadable library, and the
// manifest's MD5 is that of the whole file. (Ed25519 over the module itself
// would run SHA-512 over all of it; BLAKE2b is three times as fast in 32-bit
// code and is as strong.)
//
// The midstate spares a keyed library a second hash of the whole module:
// once the signature verifies, the module's bytes are those signed, so the
// midstate is theirs, and the file's MD5 (which the manifest's digest is
// compared with) follows from it and the last few bytes alone.
//
// Files of the two earlier formats are refused: the first (marker
// kFirstFormatMarker, a 72-byte trailer) signed the module's hash alone; the
// second (kSecondFormatMarker, 148 bytes) had no MD5 midstate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "module/md5.h"

// An Ed25519 public key.
struct ModuleKey {
  uint8_t bytes[32];
};

// The key of a library with the signature check that was never given one:
// no signature verifies with it.
inline bool IsAllZero(const ModuleKey& key) {
  for (const uint8_t b : key.bytes) {
    if (b != 0) return false;
  }
  return true;
}

constexpr size_t kSignatureSize = 64;
constexpr char kSignatureMarker[9] = "qStvSig3";  // 8 bytes; the NUL is not written
constexpr char kFirstFormatMarker[9] = "qStvSig1";
constexpr size_t kFirstFormatTrailerSize = 72;
constexpr char kSecondFormatMarker[9] = "qStvSig2";
constexpr size_t kSecondFormatTrailerSize = 148;
constexpr size_t kSignatureMarkerSize = 8;
constexpr size_t kManifestHashSize = 64;
constexpr size_t kMd5MidstateSize = Md5::kDigestSize;
constexpr size_t kSignatureTrailerSize =
    kManifestHashSize + kMd5MidstateSize + 8 + 4 + kSignatureSize + kSignatureMarkerSize;
// Sets the signed message apart from anything else signed with the same key.
constexpr char kSignatureContext[] = "qStave protection module signature v3";
// The payload lines are not signed: only the handoff value is bound (for an
// update server that makes payload lines per player).
constexpr uint32_t kPayloadUnbound = 1;

// What the signature check found.
enum class SignatureCheck {
  kValid,          // the trailer's signature verifies with the key (and, where
                   // checked, binds this manifest and is not older)
  kMissing,        // no trailer: shorter than one, or no marker at the end
  kWrong,          // a trailer whose signature does not verify: another key, or altered bytes
  kFormerFormat,   // a trailer of an earlier format, which keyed libraries no longer accept
  kOtherManifest,  // verifies, but was signed for another handoff value or other payload lines
  kOlder,          // verifies, but its sequence is below that of the module the library holds
};

using ModuleHash = std::array<uint8_t, 64>;

// What a trailer states besides its signature.
struct SignedFacts {
  ModuleHash manifest_hash{};
  Md5::Digest md5_midstate{};
  uint64_t sequence = 0;
  uint32_t flags = 0;
};

// The BLAKE2b-512 of the manifest text that a signature with `flags` binds.
ModuleHash HashSignedManifest(std::string_view handoff_value,
                              const std::vector<std::string>& payload_lines, uint32_t flags);

// What a keyed library asks of a trailer whose signature verifies: kValid
// when `facts` bind this handoff value and these payload lines (only the
// handoff value with kPayloadUnbound) and its sequence is not below
// `least_sequence`; else kOtherManifest or kOlder.
SignatureCheck CheckSignedFacts(const SignedFacts& facts, std::string_view handoff_value,
                                const std::vector<std::string>& payload_lines,
                                uint64_t least_sequence = 0);

// Reads a module file in one pass, in blocks of any size, and keeps what its
// signature check needs: the BLAKE2b-512 of the bytes before the trailer, and
// the trailer. The file's size must be known up front, for where the trailer
// begins. Throws std::runtime_error when libsodium cannot start.
class SignatureScan {
 public:
  explicit SignatureScan(uint64_t file_size);
  SignatureScan(const SignatureScan&) = delete;
  SignatureScan& operator=(const SignatureScan&) = delete;

  void Update(const uint8_t* data, size_t size);
  // Once every byte has been given; the scan is spent afterwards. A file that
  // delivered fewer bytes than its size counts as having no trailer. Checks
  // the signature alone: kValid, kMissing, kWrong or kFormerFormat.
  SignatureCheck Check(const ModuleKey& key);
  // What the trailer states; meaningful once Check has said kValid.
  const SignedFacts& facts() const { return facts_; }
  // The MD5 of the whole file, from the trailer's midstate, the module's
  // bytes after its last whole block and the trailer: the file's true MD5
  // once Check has said kValid (the signature vouches for the midstate), and
  // meaningless otherwise.
  Md5::Digest FileMd5() const;

 private:
  alignas(64) unsigned char hash_state_[384];  // libsodium's BLAKE2b state
  uint64_t file_size_;
  uint64_t module_size_;  // the bytes before the trailer; file_size_ when it cannot hold one
  uint64_t seen_ = 0;
  uint8_t trailer_[kSignatureTrailerSize];
  uint8_t module_tail_[64];  // the module's bytes after its last whole 64-byte block
  uint8_t last_[kSignatureMarkerSize] = {};  // the file's last bytes, for an earlier format's marker
  SignedFacts facts_;
};

// The signature check of a module file's bytes held in memory, as
// SignatureScan::Check; `facts`, when given, receives what the trailer states.
SignatureCheck CheckModuleSignature(std::string_view file_bytes, const ModuleKey& key,
                                    SignedFacts* facts = nullptr);

// The whole check a keyed library makes of a module: the signature, then the
// manifest it binds, then (when `least_sequence` is above 0) that it is not
// older than the module held.
SignatureCheck CheckModuleFor(std::string_view file_bytes, const ModuleKey& key,
                              std::string_view handoff_value,
                              const std::vector<std::string>& payload_lines,
                              uint64_t least_sequence = 0);

// The BLAKE2b-512 of `module`, as the signed message holds it.
ModuleHash HashModule(std::string_view module);

// Whether the bytes end in a signature trailer of either format (its marker),
// whatever the signature in it.
bool HasSignatureTrailer(std::string_view file_bytes);

// The message that is signed for a module with `module_hash` and `facts`.
using SignedMessage =
    std::array<uint8_t, sizeof kSignatureContext - 1 + 8 + 4 + 64 + kMd5MidstateSize + kManifestHashSize>;
SignedMessage SignedMessageFor(const ModuleHash& module_hash, const SignedFacts& facts);
// The trailer that states `facts` and carries `signature`.
std::string SignatureTrailer(const SignedFacts& facts, const uint8_t (&signature)[kSignatureSize]);

// An Ed25519 secret key as libsodium keeps it: the 32-byte seed, then the
// public key. Only the operator's tool and the tests sign.
struct ModuleSecretKey {
  uint8_t bytes[64];
};
// Whether `key` is a point of the curve in its main subgroup (of full order,
// canonically encoded). A key that is not (all zeros, the identity, a point of
// small order or with a small-order part) can let signatures be forged or
// verify for more than one message: it is refused wherever a key comes in.
// Tools only.
bool IsFullOrderModuleKey(const ModuleKey& key);
constexpr char kWeakKeyReason[] =
    "not a point of full order on the curve (a point off the curve, of small order such as all "
    "zeros or the identity, or outside the main subgroup)";

// A fresh key from the system's random source, or the one a seed makes.
ModuleSecretKey NewModuleSecretKey();
ModuleSecretKey ModuleSecretKeyFromSeed(const uint8_t (&seed)[32]);
ModuleKey PublicKeyOf(const ModuleSecretKey& secret);
// What a publish signs besides the module.
struct ManifestToSign {
  std::string handoff_value;
  std::vector<std::string> payload_lines;
  uint64_t sequence = 1;
  bool payload_unbound = false;
};
// `module`, then its trailer signed by `secret`.
std::string SignModule(std::string_view module, const ModuleSecretKey& secret,
                       const ManifestToSign& manifest);

// Parses 64 hex digits (either case) into a key; false for anything else.
bool ParseModuleKey(std::string_view hex, ModuleKey* key);
// Bytes as lower-case hex digits, two a byte; a key gives 64.
std::string LowerHex(const uint8_t* bytes, size_t size);
inline std::string ModuleKeyHex(const ModuleKey& key) { return LowerHex(key.bytes, sizeof key.bytes); }
