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
  const std::string signed_module = SignedForTest(module, 1);
  const size_t trailer_at = module.size();
  const size_t midstate_at = trailer_at + kManifestHashSize;
  const size_t sequence_at = midstate_at + kMd5MidstateSize;
  const size_t signature_at = sequence_at + 12;
  const std::string marker(kSignatureMarker, kSignatureMarkerSize);
  // The first format: the signature over the module's hash alone, then its
  // marker, 72 bytes; the second: as today's without the MD5 midstate, 148.
  const std::string first_marker(kFirstFormatMarker, kSignatureMarkerSize);
  const std::string former = module + std::string(kSignatureSize, '\x5A') + first_marker;
  const std::string second = module + std::string(kSecondFormatTrailerSize - 8, '\x5A') +
                             std::string(kSecondFormatMarker, kSignatureMarkerSize);
  const struct {
    const char* why;
    std::string file;
    SignatureCheck expected;
  } cases[] = {
      {"signed with the key", signed_module, SignatureCheck::kValid},
      {"an empty module, signed", SignedForTest("", 1), SignatureCheck::kValid},
      {"a trailer of the first format", former, SignatureCheck::kFormerFormat},
      {"a short module with a trailer of the first format", former.substr(former.size() - 80),
       SignatureCheck::kFormerFormat},
      {"the first format's marker alone", first_marker, SignatureCheck::kMissing},
      {"a trailer of the second format", second, SignatureCheck::kFormerFormat},
      {"the second format's trailer alone", second.substr(module.size()), SignatureCheck::kFormerFormat},
      {"shorter than a trailer of the second format", second.substr(module.size() + 1),
       SignatureCheck::kMissing},
      {"no trailer", module, SignatureCheck::kMissing},
      {"an empty file", "", SignatureCheck::kMissing},
      {"shorter than a trailer, ending in the marker",
       signed_module.substr(signed_module.size() - kSignatureTrailerSize + 1), SignatureCheck::kMissing},
      {"the marker alone", marker, SignatureCheck::kMissing},
      {"a wrong marker", FlipBit(signed_module, signed_module.size() - 1, 2), SignatureCheck::kMissing},
      {"signed with another key", SignedForTest(module, 2), SignatureCheck::kWrong},
      {"one bit flipped in the module", FlipBit(signed_module, 1000, 3), SignatureCheck::kWrong},
      {"one bit flipped in the module's first byte", FlipBit(signed_module, 0, 0), SignatureCheck::kWrong},
      {"one bit flipped in the signature", FlipBit(signed_module, signature_at + 17, 5),
       SignatureCheck::kWrong},
      {"the manifest hash altered", FlipBit(signed_module, trailer_at + 3, 1), SignatureCheck::kWrong},
      {"the MD5 midstate altered", FlipBit(signed_module, midstate_at + 15, 7), SignatureCheck::kWrong},
      {"the sequence raised", FlipBit(signed_module, sequence_at + 7, 6), SignatureCheck::kWrong},
      {"the payload set free", FlipBit(signed_module, sequence_at + 8, 0), SignatureCheck::kWrong},
      {"a byte cut from the module", signed_module.substr(1), SignatureCheck::kWrong},
      {"another module's trailer", "MZ other" + signed_module.substr(trailer_at),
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
  const std::string signed_module = SignedForTest("MZ module", 1);
  SignatureScan scan(signed_module.size() + 1);
  scan.Update(reinterpret_cast<const uint8_t*>(signed_module.data()), signed_module.size());
  EXPECT_EQ(scan.Check(PublicKeyOf(key)), SignatureCheck::kMissing);
}

// A keyed library takes a signed file's MD5 from the trailer's midstate and
// the last bytes: it must be the file's MD5 whatever the module's length
// against MD5's 64-byte blocks, and however the file is fed.
TEST(SignatureScan, TheFileMd5FromTheMidstateIsTheFilesMd5) {
  const ModuleSecretKey key = TestSecretKey(1);
  const std::string some = SomeModule();
  for (const size_t length : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{127},
                              size_t{128}, size_t{129}, some.size()}) {
    const std::string file = SignedForTest(some.substr(0, length), 1);
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{65536}}) {
      SCOPED_TRACE(testing::Message() << "a module of " << length << " bytes, pieces of " << piece);
      if (piece == 1 && file.size() > 4096) continue;
      SignatureScan scan(file.size());
      for (size_t at = 0; at < file.size(); at += piece) {
        const std::string chunk = file.substr(at, piece);
        scan.Update(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
      }
      ASSERT_EQ(scan.Check(PublicKeyOf(key)), SignatureCheck::kValid);
      EXPECT_EQ(DigestToUpperHex(scan.FileMd5()), Md5UpperHex(file));
    }
  }
}

// What a keyed library checks beyond the signature: the handoff value and
// the payload lines are exactly those signed (only the handoff value when the
// payload is unbound), and a module is not older than the one held.
TEST(CheckModuleFor, BindsTheManifestAndTheSequence) {
  const ModuleSecretKey key = TestSecretKey(1);
  const std::string bound =
      SignModule("MZ module", key, ManifestToSign{"1F", {"server=a", ""}, 7, false});
  const std::string unbound =
      SignModule("MZ module", key, ManifestToSign{"1F", {"server=a"}, 7, true});
  const struct {
    const char* why;
    const std::string& file;
    std::string handoff;
    std::vector<std::string> lines;
    uint64_t least_sequence;
    SignatureCheck expected;
  } cases[] = {
      {"as signed", bound, "1F", {"server=a", ""}, 0, SignatureCheck::kValid},
      {"as signed, the sequence held", bound, "1F", {"server=a", ""}, 7, SignatureCheck::kValid},
      {"as signed, an older sequence held", bound, "1F", {"server=a", ""}, 6, SignatureCheck::kValid},
      {"a newer sequence held", bound, "1F", {"server=a", ""}, 8, SignatureCheck::kOlder},
      {"another handoff value", bound, "DEADBEEF", {"server=a", ""}, 0, SignatureCheck::kOtherManifest},
      {"the handoff value in another case", bound, "1f", {"server=a", ""}, 0,
       SignatureCheck::kOtherManifest},
      {"another payload line", bound, "1F", {"server=evil.example:7777", ""}, 0,
       SignatureCheck::kOtherManifest},
      {"a payload line dropped", bound, "1F", {"server=a"}, 0, SignatureCheck::kOtherManifest},
      {"a payload line added", bound, "1F", {"server=a", "", ""}, 0, SignatureCheck::kOtherManifest},
      {"a line split in two", bound, "1F", {"server", "=a", ""}, 0, SignatureCheck::kOtherManifest},
      {"unbound: other payload lines", unbound, "1F", {"anything", "else"}, 0, SignatureCheck::kValid},
      {"unbound: another handoff value", unbound, "20", {"server=a"}, 0,
       SignatureCheck::kOtherManifest},
      {"a wrong signature comes first", SignedForTest("MZ module", 2, "1F", {"server=a", ""}), "1F",
       {"server=a", ""}, 0, SignatureCheck::kWrong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(CheckModuleFor(c.file, PublicKeyOf(key), c.handoff, c.lines, c.least_sequence),
              c.expected);
  }
}

// Libraries in players' hands verify modules signed long after they were
// built: the signed message and the trailer never change. A fixed key,
// module and manifest give these bytes; tests/qstave/independent_signer_test.py
// writes the same from the README's description, with Python's BLAKE2b,
// RFC 8032's Ed25519 and RFC 1321's MD5 (the signature below is its output).
TEST(SignModule, TheFormatIsFixed) {
  const ModuleSecretKey key = TestSecretKey(1);
  const std::string signed_module =
      SignModule("MZ module", key, ManifestToSign{"1F", {"server=a"}, 258, false});
  ASSERT_EQ(signed_module.size(), 9 + kSignatureTrailerSize);
  EXPECT_EQ(signed_module.substr(0, 9), "MZ module");
  const std::string trailer = signed_module.substr(9);
  const auto hex = [&trailer](size_t at, size_t size) {
    return LowerHex(reinterpret_cast<const uint8_t*>(trailer.data()) + at, size);
  };
  const ModuleHash manifest_hash = HashSignedManifest("1F", {"server=a"}, 0);
  EXPECT_EQ(hex(0, 64), LowerHex(manifest_hash.data(), manifest_hash.size()));
  // A module shorter than one block leaves MD5 at its initial value.
  EXPECT_EQ(hex(64, 16), "0123456789abcdeffedcba9876543210");
  EXPECT_EQ(hex(80, 8), "0201000000000000");
  EXPECT_EQ(hex(88, 4), "00000000");
  EXPECT_EQ(trailer.substr(156), "qStvSig3");
  EXPECT_EQ(hex(92, 64), "d27f4c0e9ee4864535f5803c9de8304d2d2c79022a4a22018d53bcc5b315f322"
                        "3a1476f009c09e6c200daf91aaf4555d1517f753c5d11c6210b1bef393516603");
  EXPECT_EQ(ModuleKeyHex(PublicKeyOf(key)), "8a88e3dd7409f195fd52db2d3cba5d72ca6709bf1d94121bf3748801b40f6f5c");
}

// Keys that parse but must never be taken: each would let a forger or a
// confused verifier through. The mixed key is test key 1 plus a point of
// order 8 (computed apart, with the Python Ed25519 of the signer test).
TEST(IsFullOrderModuleKey, OnlyPointsOfTheMainSubgroup) {
  const struct { const char* why; std::string hex; bool usable; } cases[] = {
      {"a key from keygen", ModuleKeyHex(TestPublicKey(1)), true},
      {"another", ModuleKeyHex(TestPublicKey(9)), true},
      {"all zeros (a point of order 4)", std::string(64, '0'), false},
      {"the identity", "01" + std::string(62, '0'), false},
      {"a point of order 8", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", false},
      {"a key with a part of order 8", "9ea3f11f5bd34f0cd7147fd0a436c088f624c6100c1df6a53c0a29e05d60cea0",
       false},
      {"no point of the curve (y = 2)", "02" + std::string(62, '0'), false},
      {"y = p, not canonical", "ed" + std::string(60, 'f') + "7f", false},
      {"y = p + 1 (the identity again), not canonical", "ee" + std::string(60, 'f') + "7f", false},
      {"every bit set", std::string(64, 'f'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ModuleKey key;
    ASSERT_TRUE(ParseModuleKey(c.hex, &key));
    EXPECT_EQ(IsFullOrderModuleKey(key), c.usable);
  }
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(IsFullOrderModuleKey(PublicKeyOf(NewModuleSecretKey())));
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
