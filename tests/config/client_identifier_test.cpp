#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/base64.h"
#include "config/client_identifier.h"
#include "os/file.h"
#include "tests/support/test_support.h"

namespace {

struct ConfigCase {
  const char* why;
  std::string file;        // bytes of qs_sys.ini
  std::optional<std::string> identifier;  // nullopt: RunBootstrap ends with message 1
};

const std::string kAbc = Base64Encode("abc\tdef\tghi");  // "YWJjCWRlZglnaGk="

const ConfigCase kCases[] = {
    {"abc TAB def TAB ghi gives abc", kAbc, "abc"},
    {"no padding", "YWJjCWRlZglnaGk", "abc"},
    {"broken by CR LF", "YWJj\r\nCWRl\r\nZglnaGk=\r\n", "abc"},
    {"broken by LF and spaces", " YWJj\n CWRlZ glnaGk= \n", "abc"},
    {"UTF-8 byte order mark", "\xEF\xBB\xBF" + kAbc, "abc"},
    {"empty identifier", Base64Encode("\tx"), ""},
    {"identifier with CR, LF and high bytes", Base64Encode("a\r\nb\xFF\tz"), "a\r\nb\xFF"},
    {"identifier with NUL", Base64Encode(std::string("a\0b\t", 4)), std::string("a\0b", 3)},
    {"NUL in the middle ends the text", Base64Encode("id\t") + std::string("\0", 1) + "QUJD",
     "id"},
    {"empty file", "", std::nullopt},
    {"no TAB", Base64Encode("abcdef"), std::nullopt},
    {"not Base64 at all", "[main]\r\nkey=value\r\n", std::nullopt},
    {"NUL before the text", std::string("\0", 1) + kAbc, std::nullopt},
    {"UTF-16 text", std::string("\xFF\xFEY\0W\0J\0j\0C\0W\0R\0l\0", 18), std::nullopt},
};

TEST(ExtractClientIdentifier, TakesTheBytesBeforeTheFirstTab) {
  EXPECT_EQ(ExtractClientIdentifier(""), std::nullopt);
  EXPECT_EQ(ExtractClientIdentifier("abc"), std::nullopt);
  EXPECT_EQ(ExtractClientIdentifier("abc\tdef\tghi"), "abc");
  EXPECT_EQ(ExtractClientIdentifier("\t"), "");
}

TEST(ReadClientIdentifier, EveryFile) {
  for (const auto& c : kCases) {
    ScopedTempDir dir;
    WriteFileBytes("qs_sys.ini", c.file);
    EXPECT_EQ(ReadClientIdentifier(), c.identifier) << c.why;
    EXPECT_EQ(ClientIdentifierOfFile(ExactBuffer(c.file).view()), c.identifier) << c.why;
  }
}

TEST(ReadClientIdentifier, MissingFileThrows) {
  ScopedTempDir dir;
  EXPECT_THROW(ReadClientIdentifier(), os::OsError);
}

TEST(ReadClientIdentifier, DirectoryInPlaceOfTheFileThrows) {
  ScopedTempDir dir;
  ASSERT_TRUE(os::CreateDirectoryOneLevel("qs_sys.ini"));
  EXPECT_THROW(ReadClientIdentifier(), os::OsError);
}

TEST(ReadClientIdentifier, ReadsTheFileNamedByTheCaller) {
  ScopedTempDir dir;
  WriteFileBytes("other.ini", kAbc);
  EXPECT_EQ(ReadClientIdentifier("other.ini"), "abc");
  EXPECT_THROW(ReadClientIdentifier(), os::OsError);
}

}  // namespace
