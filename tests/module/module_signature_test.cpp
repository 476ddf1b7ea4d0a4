// The signature trailer: what verifies, what counts as missing and what as
// wrong, fed whole and in pieces; and the format, which deployed libraries
// depend on.
#include "module/module_signature.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/test_keys.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::string_literals;

// Some 100 KiB of varied bytes, so the hash runs over many blocks.
std::string SomeModule() {
  std::mt19937 random(7);
  std::string bytes = "MZ\x90\0"s;
  while (bytes.size() < 100 * 1024 + 13) bytes += static_cast<char>(random());
  return bytes;
}

std::string FlipBit(std::string bytes, size_t at, int bit) {
  bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
  return bytes;
}

// The scan fed `piece` bytes at a time, as a file is read block by block.
SignatureCheck ScanInPieces(const std::string& bytes, size_t piece, const ModuleKey& key) {
  SignatureScan scan(bytes.size());
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const std::string chunk = bytes.substr(at, piece);
    scan.Update(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
  }
  return scan.Check(key);
}

TEST(CheckModuleSignature, TrailerCases) {
  const ModuleSecretKey key = TestSecretKey(1);
  const std::string module = SomeModule();
  const std::string signed_module = SignModule(module, key);
  const size_t signature_at = module.size();
  const std::string marker(kSignatureMarker, kSignatureMarkerSize);
  const struct {
    const char* why;
    std::string file;
    SignatureCheck expected;
  } cases[] = {
      {"signed with the key", signed_module, SignatureCheck::kValid},
      {"an empty module, signed", SignModule("", key), SignatureCheck::kValid},
      {"no trailer", module, SignatureCheck::kMissing},
      {"an empty file", "", SignatureCheck::kMissing},
      {"shorter than a trailer, ending in the marker",
       signed_module.substr(signed_module.size() - kSignatureTrailerSize + 1), SignatureCheck::kMissing},
      {"the marker alone", marker, SignatureCheck::kMissing},
      {"a wrong marker", FlipBit(signed_module, signed_module.size() - 1, 0), SignatureCheck::kMissing},
      {"signed with another key", SignModule(module, TestSecretKey(2)), SignatureCheck::kWrong},
      {"one bit flipped in the module", FlipBit(signed_module, 1000, 3), SignatureCheck::kWrong},
      {"one bit flipped in the module's first byte", FlipBit(signed_module, 0, 0), SignatureCheck::kWrong},
      {"one bit flipped in the signature", FlipBit(signed_module, signature_at + 17, 5),
       SignatureCheck::kWrong},
      {"a byte cut from the module", signed_module.substr(1), SignatureCheck::kWrong},
      {"another module's trailer", "MZ other" + signed_module.substr(signature_at),
       SignatureCheck::kWrong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const ModuleKey public_key = PublicKeyOf(key);
    EXPECT_EQ(CheckModuleSignature(ExactBuffer(c.file).view(), public_key), c.expected);
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{65536}}) {
      if (piece == 1 && c.file.size() > 4096) continue;  // one byte at a time only for small files
      EXPECT_EQ(ScanInPieces(c.file, piece, public_key), c.expected) << "pieces of " << piece;
    }
    EXPECT_EQ(HasSignatureTrailer(c.file), c.expected != SignatureCheck::kMissing);
  }
}

TEST(CheckModuleSignature, AFileThatDeliversFewerBytesThanItsSizeHasNoTrailer) {
  const ModuleSecretKey key = TestSecretKey(1);
  const std::string signed_module = SignModule("MZ module", key);
  SignatureScan scan(signed_module.size() + 1);
  scan.Update(reinterpret_cast<const uint8_t*>(signed_module.data()), signed_module.size());
  EXPECT_EQ(scan.Check(PublicKeyOf(key)), SignatureCheck::kMissing);
}

// Libraries in players' hands verify modules signed long after they were
// built: the signed message and the trailer never change. A fixed key and
// module give this signature, which was also checked apart from libsodium
// (OpenSSL's Ed25519 verifies it over the context and Python's BLAKE2b-512 of
// "MZ module").
TEST(SignModule, TheFormatIsFixed) {
  const ModuleSecretKey key = TestSecretKey(1);
  const std::string signed_module = SignModule("MZ module", key);
  ASSERT_EQ(signed_module.size(), 9 + kSignatureTrailerSize);
  EXPECT_EQ(signed_module.substr(0, 9), "MZ module");
  EXPECT_EQ(signed_module.substr(signed_module.size() - 8), "qStvSig1");
  const std::string signature = signed_module.substr(9, kSignatureSize);
  EXPECT_EQ(LowerHex(reinterpret_cast<const uint8_t*>(signature.data()), signature.size()),
            "5eb45cd8e4f1124462ab73a82ac98203e9c518164643b6cd5684b07150c3476e"
            "f803b69437d6ecd3abae782f11fd7b5e643f61ae6ef5873e3c8b63f03748fb04");
  EXPECT_EQ(ModuleKeyHex(PublicKeyOf(key)), "8a88e3dd7409f195fd52db2d3cba5d72ca6709bf1d94121bf3748801b40f6f5c");
}

TEST(ParseModuleKey, SixtyFourHexDigitsInEitherCase) {
  const ModuleKey key = TestPublicKey(3);
  const std::string hex = ModuleKeyHex(key);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& text : {hex, upper}) {
    ModuleKey parsed;
    ASSERT_TRUE(ParseModuleKey(text, &parsed)) << text;
    EXPECT_EQ(ModuleKeyHex(parsed), hex);
  }
  for (const std::string& bad : {hex.substr(1), hex + "0", hex.substr(1) + "g", " " + hex.substr(1),
                                 std::string()}) {
    ModuleKey parsed;
    EXPECT_FALSE(ParseModuleKey(bad, &parsed)) << bad;
  }
}

}  // namespace
