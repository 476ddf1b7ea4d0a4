// The library's identity record read back from its bytes: a record as the
// build writes it, and each way a damaged or foreign one is refused.
#include "config/library_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A record as the build writes it, for `host`, with the signature check and
// `key_byte` in every key byte when `key_byte` is not 0.
std::string Record(const std::string& host, bool signature_code, uint8_t key_byte) {
  std::string bytes(kLibraryRecordSize, '\0');
  bytes.replace(0, 8, kLibraryRecordMagic, 8);
  bytes[8] = static_cast<char>(kLibraryRecordFormat);
  bytes[12] = signature_code ? 1 : 0;
  bytes.replace(kRecordVersionOffset, 7, "2.0.0.1");
  bytes.replace(kRecordHostOffset, host.size(), host);
  for (size_t i = 0; i < kRecordKeySize; ++i) bytes[kRecordKeyOffset + i] = static_cast<char>(key_byte);
  return bytes;
}

TEST(LibraryRecord, ReadsWhatTheBuildWrites) {
  LibraryIdentity id;
  ASSERT_EQ(DecodeLibraryRecord(Record("updates.example.com:8080", true, 0xAB) + "padding", &id), "");
  EXPECT_EQ(id.format, 1u);
  EXPECT_EQ(id.version, "2.0.0.1");
  EXPECT_EQ(id.host, "updates.example.com:8080");
  EXPECT_TRUE(id.signature_code);
  EXPECT_TRUE(id.has_key);
  EXPECT_EQ(id.key[0], 0xAB);
  EXPECT_EQ(id.key[31], 0xAB);

  ASSERT_EQ(DecodeLibraryRecord(Record(std::string(kLongestUpdateHost, 'h'), false, 0), &id), "");
  EXPECT_EQ(id.host.size(), kLongestUpdateHost);
  EXPECT_FALSE(id.signature_code);
  EXPECT_FALSE(id.has_key);

  // The signature check without a key: the library refuses every module.
  ASSERT_EQ(DecodeLibraryRecord(Record("[::1]:80", true, 0), &id), "");
  EXPECT_TRUE(id.signature_code);
  EXPECT_FALSE(id.has_key);
}

TEST(LibraryRecord, DamagedRecordsAreRefused) {
  const std::string good = Record("h", false, 0);
  const auto with = [&](size_t at, const std::string& bytes) {
    std::string r = good;
    r.replace(at, bytes.size(), bytes);
    return r;
  };
  const struct { const char* why; std::string bytes; std::string reason; } cases[] = {
      {"cut short", good.substr(0, kLibraryRecordSize - 1), "its record is cut short (335 of 336 bytes)"},
      {"another magic", with(0, "qStaveIX"), "its record does not start with the magic"},
      {"a later format", with(8, std::string("\x02", 1)), "its record has format 2; this tool reads format 1"},
      {"unknown flags", with(12, std::string("\x02", 1)), "its record has flags this tool does not know"},
      {"a version without its NUL", with(kRecordVersionOffset, std::string(kRecordVersionSize, 'v')),
       "its record's version field is not NUL-padded text"},
      {"a host without its NUL", with(kRecordHostOffset, std::string(kRecordHostSize, 'h')),
       "its record's host field is not NUL-padded text"},
      {"bytes after the host's NUL", with(kRecordHostOffset + 2, "x"),
       "its record's host field is not NUL-padded text"},
      {"an empty host", with(kRecordHostOffset, std::string(1, '\0')), "in its record, the update host is empty"},
      {"a host with a slash", with(kRecordHostOffset, "a/b"),
       "in its record, the update host holds a character other than"},
      {"a key without the signature check", with(kRecordKeyOffset + 31, "\x01"),
       "its record holds a module key, but the library has no signature check to use it"},
  };
  for (const auto& c : cases) {
    LibraryIdentity id;
    EXPECT_EQ(DecodeLibraryRecord(c.bytes, &id).rfind(c.reason, 0), 0u)
        << c.why << ": " << DecodeLibraryRecord(c.bytes, &id);
  }
}

TEST(LibraryRecord, UpdateHosts) {
  const struct { std::string host; bool ok; } cases[] = {
      {"updates.example.com", true}, {"127.0.0.1:8080", true}, {"[::1]:8080", true},
      {"my_host-1", true},           {"", false},              {"a b", false},
      {"h/x", false},                {"h\r\nX: 1", false},     {"http://h", false},
      {std::string(kLongestUpdateHost, 'a'), true}, {std::string(kLongestUpdateHost + 1, 'a'), false},
      // Brackets: one pair at the start around an IPv6 address, then at most :PORT.
      {"[::1]", true},   {"[fe80::1]:80", true}, {"[::ffff:1.2.3.4]", true}, {"[::1", false},
      {"::1]", false},   {"a]b", false},         {"a[b", false},             {"[]", false},
      {"[]:80", false},  {"[h]:80", false},      {"[::1]x", false},          {"[::1]]", false},
      {"[::1]:[80]", false}, {"h[::1]", false},  {"[[::1]]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckUpdateHost(c.host).empty(), c.ok) << c.host;
}

}  // namespace
