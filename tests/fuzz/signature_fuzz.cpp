// The signature trailer over any bytes. The fuzz bytes are a module file as
// it arrives (from a download, or from disk), followed by 17 control bytes
// (taken from the end): how the scan is fed, the manifest and sequence a
// signature made here binds, and one byte to change in that signed file.
//
// Oracles:
// - pieces do not matter: the scan fed in the fuzz's pieces and whole gives
//   the same answer and the same facts;
// - a plain reading of the trailer, written from the README's table (the
//   manifest hash, the MD5 midstate, the sequence, the flags, the signature,
//   the marker, from the end), agrees with the facts the scan states and with whether a
//   trailer is there at all (HasSignatureTrailer);
// - a file that verifies is exactly what signing its module with the test
//   key and the facts it states gives (Ed25519 signs deterministically), so
//   nothing but the signer's own output is ever taken;
// - the fuzz bytes signed here verify for the manifest signed and for no
//   other, never below their own sequence, and stop verifying when any one
//   byte of the file is changed; the file's MD5 that the scan carries on
//   from their midstate is the file's MD5.
#include <fuzzer/FuzzedDataProvider.h>
#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "module/module_signature.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const ModuleSecretKey& TheSecretKey() {
  static const ModuleSecretKey secret = [] {
    uint8_t seed[32];
    std::memset(seed, 1, sizeof seed);
    return ModuleSecretKeyFromSeed(seed);
  }();
  return secret;
}

const ModuleKey& TheKey() {
  static const ModuleKey key = PublicKeyOf(TheSecretKey());
  return key;
}

uint64_t LittleEndian(const std::string& bytes, size_t at, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= uint64_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return value;
}

// The trailer as the README lays it out, read from the end of the file.
struct PlainTrailer {
  bool present = false;
  bool former = false;
  std::string manifest_hash;
  std::string md5_midstate;
  uint64_t sequence = 0;
  uint32_t flags = 0;
};

PlainTrailer ReadPlainly(const std::string& file) {
  PlainTrailer t;
  const size_t size = file.size();
  if ((size >= 72 && file.compare(size - 8, 8, "qStvSig1") == 0) ||
      (size >= 148 && file.compare(size - 8, 8, "qStvSig2") == 0)) {
    t.present = t.former = true;
    return t;
  }
  if (size < 164 || file.compare(size - 8, 8, "qStvSig3") != 0) return t;
  const size_t at = size - 164;
  t.present = true;
  t.manifest_hash = file.substr(at, 64);
  t.md5_midstate = file.substr(at + 64, 16);
  t.sequence = LittleEndian(file, at + 80, 8);
  t.flags = static_cast<uint32_t>(LittleEndian(file, at + 88, 4));
  return t;
}

// The scan fed as a file is read: in pieces of 1 to 7, 64, 4096 or 65536
// bytes, as `seed` picks.
SignatureCheck ScanInPieces(const std::string& file, uint32_t seed, SignedFacts* facts) {
  static const size_t kSpans[] = {7, 64, 4096, 65536};
  SignatureScan scan(file.size());
  for (const std::string& piece : CutIntoPieces(file, seed >> 2, kSpans[seed % 4])) {
    scan.Update(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
  }
  const SignatureCheck check = scan.Check(TheKey());
  *facts = scan.facts();
  return check;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const uint32_t piece_seed = provider.ConsumeIntegral<uint32_t>();
  const uint16_t flip_at = provider.ConsumeIntegral<uint16_t>();
  const uint8_t flip_bits = provider.ConsumeIntegral<uint8_t>() | 1;
  const uint8_t line_count = provider.ConsumeIntegral<uint8_t>() % 4;
  const bool unbound = provider.ConsumeBool();
  const uint64_t sequence = provider.ConsumeIntegral<uint64_t>();
  const std::string file = provider.ConsumeRemainingBytesAsString();

  // The file as it is.
  SignedFacts whole_facts;
  const SignatureCheck whole = CheckModuleSignature(file, TheKey(), &whole_facts);
  SignedFacts piece_facts;
  FUZZ_CHECK(ScanInPieces(file, piece_seed, &piece_facts) == whole);

  const PlainTrailer plain = ReadPlainly(file);
  FUZZ_CHECK(HasSignatureTrailer(file) == plain.present);
  FUZZ_CHECK((whole == SignatureCheck::kMissing) == !plain.present);
  FUZZ_CHECK((whole == SignatureCheck::kFormerFormat) == plain.former);
  if (whole == SignatureCheck::kValid || whole == SignatureCheck::kWrong) {
    FUZZ_CHECK(std::string(reinterpret_cast<const char*>(whole_facts.manifest_hash.data()), 64) ==
               plain.manifest_hash);
    FUZZ_CHECK(std::string(reinterpret_cast<const char*>(whole_facts.md5_midstate.bytes), 16) ==
               plain.md5_midstate);
    FUZZ_CHECK(whole_facts.sequence == plain.sequence && whole_facts.flags == plain.flags);
    FUZZ_CHECK(piece_facts.sequence == whole_facts.sequence &&
               piece_facts.manifest_hash == whole_facts.manifest_hash);
  }
  if (whole == SignatureCheck::kValid) {
    // Only what the signer writes verifies: the key's own signature over the
    // message these bytes and facts make, in the trailer these facts make.
    const std::string module = file.substr(0, file.size() - kSignatureTrailerSize);
    const SignedMessage message = SignedMessageFor(HashModule(module), whole_facts);
    uint8_t signature[kSignatureSize];
    crypto_sign_detached(signature, nullptr, message.data(), message.size(), TheSecretKey().bytes);
    FUZZ_CHECK(module + SignatureTrailer(whole_facts, signature) == file);
  }

  // The fuzz bytes as a module, signed here for a manifest of a few lines.
  ManifestToSign manifest{"1F", {}, sequence, unbound};
  for (uint8_t i = 0; i < line_count; ++i) manifest.payload_lines.push_back("line " + std::to_string(i));
  const std::string signed_file = SignModule(file, TheSecretKey(), manifest);
  FUZZ_CHECK(CheckModuleFor(signed_file, TheKey(), "1F", manifest.payload_lines, sequence) ==
             SignatureCheck::kValid);
  FUZZ_CHECK(CheckModuleFor(signed_file, TheKey(), "1f", manifest.payload_lines, 0) ==
             SignatureCheck::kOtherManifest);
  std::vector<std::string> other_lines = manifest.payload_lines;
  other_lines.push_back("");
  FUZZ_CHECK(CheckModuleFor(signed_file, TheKey(), "1F", other_lines, 0) ==
             (unbound ? SignatureCheck::kValid : SignatureCheck::kOtherManifest));
  if (sequence < UINT64_MAX) {
    FUZZ_CHECK(CheckModuleFor(signed_file, TheKey(), "1F", manifest.payload_lines, sequence + 1) ==
               SignatureCheck::kOlder);
  }
  SignatureScan scan(signed_file.size());
  scan.Update(reinterpret_cast<const uint8_t*>(signed_file.data()), signed_file.size());
  FUZZ_CHECK(scan.Check(TheKey()) == SignatureCheck::kValid);
  FUZZ_CHECK(DigestToUpperHex(scan.FileMd5()) == Md5UpperHex(signed_file));
  std::string changed = signed_file;
  const size_t at = flip_at % changed.size();
  changed[at] = static_cast<char>(changed[at] ^ flip_bits);
  FUZZ_CHECK(CheckModuleSignature(changed, TheKey()) != SignatureCheck::kValid);
  return 0;
}
