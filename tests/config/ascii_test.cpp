#include "config/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AsciiCase, OnlyLatinLettersChange) {
  EXPECT_EQ(LowerCaseAscii("ABCDEF0123xyz@[`{"), "abcdef0123xyz@[`{");
  EXPECT_EQ(LowerCaseAscii("\xC0\xC1\xDF\xA8Z"), "\xC0\xC1\xDF\xA8z");  // Cyrillic stays
  EXPECT_EQ(UpperCaseAscii("abcxyz0123ABC@[`{"), "ABCXYZ0123ABC@[`{");
  EXPECT_EQ(UpperCaseAscii("\xE0\xE1\xFF\xB8z"), "\xE0\xE1\xFF\xB8Z");
  EXPECT_EQ(UpperCaseAscii(std::string("a\0b", 3)), std::string("A\0B", 3));
}

TEST(TrimBlanks, EveryByteUpToSpaceIsBlank) {
  const struct { std::string text; std::string trimmed; } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b  ", "a b"},
      {std::string("\0\x01x\x1F ", 5), "x"},
      {"\x7F" "x\xA0", "\x7F" "x\xA0"},  // DEL and high bytes are not blank
  };
  for (const auto& c : cases) EXPECT_EQ(TrimBlanks(c.text), c.trimmed) << c.text;
}

TEST(StartsWithNoCase, ComparesLettersWithoutCase) {
  EXPECT_TRUE(StartsWithNoCase("Content-Length: 5", "CONTENT-LENGTH:"));
  EXPECT_TRUE(StartsWithNoCase("http/1.1 200", "HTTP/"));
  EXPECT_TRUE(StartsWithNoCase("x", ""));
  EXPECT_FALSE(StartsWithNoCase("HTTP", "HTTP/"));
  EXPECT_FALSE(StartsWithNoCase("\xC0", "\xE0"));  // no case folding outside ASCII
  EXPECT_FALSE(StartsWithNoCase("[", "{"));
}

}  // namespace
