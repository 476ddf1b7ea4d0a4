// The module signature: an Ed25519 signature that an operator appends to the
// protection module, so that a library built with the operator's public key
// loads no module that anyone on the path made.
//
// A signed module file is the module's bytes, then the 64-byte signature, then
// the 8-byte marker kSignatureMarker. The loader ignores bytes after the
// image, so the file stays a loadable library, and the manifest's MD5 is that
// of the whole file. What is signed is a short message: kSignatureContext
// followed by the BLAKE2b-512 of the module's bytes. (Ed25519 over the bytes
// themselves would run SHA-512 over all of them; BLAKE2b is three times as
// fast in 32-bit code and is as strong.)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// An Ed25519 public key.
struct ModuleKey {
  uint8_t bytes[32];
};

constexpr size_t kSignatureSize = 64;
constexpr char kSignatureMarker[9] = "qStvSig1";  // 8 bytes; the NUL is not written
constexpr size_t kSignatureMarkerSize = 8;
constexpr size_t kSignatureTrailerSize = kSignatureSize + kSignatureMarkerSize;
// Sets the signed message apart from anything else signed with the same key.
constexpr char kSignatureContext[] = "qStave protection module signature v1";

// What the signature check found.
enum class SignatureCheck {
  kValid,    // the trailer's signature verifies with the key
  kMissing,  // no trailer: shorter than one, or no marker at the end
  kWrong,    // a trailer whose signature does not verify: another key, or altered bytes
};

// The message that is signed for a module whose BLAKE2b-512 is `module_hash`:
// kSignatureContext without its NUL, then the hash.
using ModuleHash = std::array<uint8_t, 64>;
using SignedMessage = std::array<uint8_t, sizeof kSignatureContext - 1 + 64>;
SignedMessage SignedMessageFor(const ModuleHash& module_hash);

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
  // delivered fewer bytes than its size counts as having no trailer.
  SignatureCheck Check(const ModuleKey& key);

 private:
  alignas(64) unsigned char hash_state_[384];  // libsodium's BLAKE2b state
  uint64_t file_size_;
  uint64_t module_size_;  // the bytes before the trailer; file_size_ when it cannot hold one
  uint64_t seen_ = 0;
  uint8_t trailer_[kSignatureTrailerSize];
};

// The signature check of a module file's bytes held in memory.
SignatureCheck CheckModuleSignature(std::string_view file_bytes, const ModuleKey& key);

// The BLAKE2b-512 of `module`, as the signed message holds it.
ModuleHash HashModule(std::string_view module);

// Whether the bytes end in a signature trailer (its marker), whatever the
// signature in it.
bool HasSignatureTrailer(std::string_view file_bytes);

// An Ed25519 secret key as libsodium keeps it: the 32-byte seed, then the
// public key. Only the operator's tool and the tests sign.
struct ModuleSecretKey {
  uint8_t bytes[64];
};
// A fresh key from the system's random source, or the one a seed makes.
ModuleSecretKey NewModuleSecretKey();
ModuleSecretKey ModuleSecretKeyFromSeed(const uint8_t (&seed)[32]);
ModuleKey PublicKeyOf(const ModuleSecretKey& secret);
// `module`, then its signature by `secret`, then the marker.
std::string SignModule(std::string_view module, const ModuleSecretKey& secret);

// Parses 64 hex digits (either case) into a key; false for anything else.
bool ParseModuleKey(std::string_view hex, ModuleKey* key);
// Bytes as lower-case hex digits, two a byte; a key gives 64.
std::string LowerHex(const uint8_t* bytes, size_t size);
inline std::string ModuleKeyHex(const ModuleKey& key) { return LowerHex(key.bytes, sizeof key.bytes); }
