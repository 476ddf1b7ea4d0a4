// What `qstave publish` writes: the checks on its input, the manifest body in
// both forms read back by the library's own decoder, and the tree on disk.
#include "tools/qstave/publish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "update/manifest.h"

namespace {

namespace fs = std::filesystem;

TEST(CheckHandoffValue, AcceptsHexAndNamesTheFirstBadByte) {
  const struct { const char* value; const char* problem; } cases[] = {
      {"1F", ""},
      {"0", ""},
      {"00000000", ""},
      {"deadBEEF", ""},
      {"000000000001F", ""},  // leading zeros add nothing
      {"", "empty"},
      {"0x1F", "byte 2, 'x' (0x78)"},
      {" 1F", "byte 1, 0x20"},
      {"12G", "byte 3, 'G'"},
      {"1F\xC0", "byte 3, 0xC0"},
      {"123456789", "9 significant hex digits"},
  };
  for (const auto& c : cases) {
    const std::string why = CheckHandoffValue(c.value);
    if (*c.problem == '\0') {
      EXPECT_EQ(why, "") << c.value;
    } else {
      EXPECT_NE(why.find(c.problem), std::string::npos) << c.value << ": " << why;
    }
  }
}

TEST(CheckPayloadLine, RefusesOnlyLineBreaksAndNul) {
  EXPECT_EQ(CheckPayloadLine(""), "");
  EXPECT_EQ(CheckPayloadLine(" a\tb \xFF\x01"), "");
  EXPECT_NE(CheckPayloadLine("a\rb").find("byte 2 is a CR"), std::string::npos);
  EXPECT_NE(CheckPayloadLine("ab\n").find("byte 3 is an LF"), std::string::npos);
  EXPECT_NE(CheckPayloadLine(std::string("\0", 1)).find("byte 1 is a NUL"), std::string::npos);
}

TEST(ScrambleManifest, EveryKeyPositionInTheFillerReadsBack) {
  const std::string text = "1F\r\nabcdef\r\nhi\r\n";
  const std::string filler("\x00\x01\x7F\x80\xFF z\r\n=", 10);
  for (int position = 66; position <= 75; ++position) {
    const std::string body = ScrambleManifest(text, static_cast<uint8_t>(position), filler);
    ASSERT_EQ(body[0], 'z');
    EXPECT_EQ(static_cast<uint8_t>(body[1]), position);
    EXPECT_EQ(DecodeResponseBody(ExactBuffer(body).view()), text) << position;
  }
}

// Random manifests of every allowed byte come back unchanged through the
// library's decoder and line split, in both forms.
TEST(BuildManifestBody, RandomManifestsReadBackUnchanged) {
  std::mt19937 random(20261212);
  const RandomSource source = [&random] { return static_cast<uint32_t>(random()); };
  std::vector<char> allowed;
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\n') allowed.push_back(static_cast<char>(b));
  }
  std::set<std::string> scrambled_bodies;
  for (int round = 0; round < 400; ++round) {
    PublishInput input;
    input.module = std::string(random() % 300, 'M');
    input.handoff = std::string("0123456789abcdefABCDEF").substr(random() % 20, 1 + random() % 2);
    const size_t count = random() % 6;
    for (size_t i = 0; i < count; ++i) {
      std::string line(random() % 40, ' ');
      for (char& c : line) c = allowed[random() % allowed.size()];
      input.lines.push_back(line);
    }
    input.scrambled = round % 2 == 1;

    std::string body, error;
    ASSERT_TRUE(BuildManifestBody(input, source, &body, &error)) << error;
    EXPECT_EQ(body[0] == 'z', input.scrambled);
    if (input.scrambled) scrambled_bodies.insert(body.substr(0, 12));
    Manifest manifest;
    ASSERT_EQ(ReadManifest(ExactBuffer(body).view(), &manifest), ManifestOutcome::kOk);
    EXPECT_EQ(manifest.handoff_value, input.handoff);
    EXPECT_EQ(manifest.module_digest.size(), 32u);
    EXPECT_EQ(manifest.lines, input.lines) << round;
  }
  EXPECT_GT(scrambled_bodies.size(), 150u) << "the key position and filler are not fresh";
}

TEST(BuildManifestBody, RefusesBadInputWithItsReason) {
  const RandomSource zero = [] { return 0u; };
  std::string body, error;
  PublishInput input;
  input.module = "MZ";
  input.handoff = "1G";
  EXPECT_FALSE(BuildManifestBody(input, zero, &body, &error));
  EXPECT_NE(error.find("byte 2, 'G'"), std::string::npos) << error;
  input.handoff = "1";
  input.lines = {"ok", "bad\r\nline"};
  EXPECT_FALSE(BuildManifestBody(input, zero, &body, &error));
  EXPECT_NE(error.find("payload line 2: byte 4 is a CR"), std::string::npos) << error;
}

TEST(BuildManifestBody, TheDigestIsTheModulesMd5) {
  PublishInput input;
  input.module = "";
  input.handoff = "7";
  std::string body, error;
  ASSERT_TRUE(BuildManifestBody(input, [] { return 0u; }, &body, &error)) << error;
  EXPECT_EQ(body, "7\r\nd41d8cd98f00b204e9800998ecf8427e\r\n");
}

std::vector<std::string> FilesBelow(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(WritePublishedTree, WritesTheTreeAndReplacesAnEarlierOneWhole) {
  ScopedTempDir dir;
  std::string error;
  ASSERT_TRUE(WritePublishedTree("site", "manifest one", "module one", &error)) << error;
  EXPECT_EQ(FilesBelow("site"),
            (std::vector<std::string>{"l2/stave/npgmup.php", "l2/stave/rxm/qStave.des"}));
  EXPECT_EQ(ReadFileBytes("site/l2/stave/npgmup.php"), "manifest one");
  ASSERT_TRUE(WritePublishedTree("site", "manifest two", "module two", &error)) << error;
  EXPECT_EQ(ReadFileBytes("site/l2/stave/npgmup.php"), "manifest two");
  EXPECT_EQ(ReadFileBytes("site/l2/stave/rxm/qStave.des"), "module two");
  // Nothing is left beside the tree.
  std::vector<std::string> siblings;
  for (const auto& entry : fs::directory_iterator(".")) siblings.push_back(entry.path().filename().string());
  EXPECT_EQ(siblings, std::vector<std::string>{"site"});
}

TEST(WritePublishedTree, RefusesAFolderThatHoldsAnythingElse) {
  const std::vector<std::string> foreign = {"index.html", "l2/other.txt", "l2/stave/rxm/old.des"};
  for (const auto& file : foreign) {
    ScopedTempDir dir;
    fs::create_directories(fs::path("site") / fs::path(file).parent_path());
    WriteFileBytes("site/" + file, "keep me");
    std::string error;
    EXPECT_FALSE(WritePublishedTree("site", "m", "d", &error)) << file;
    EXPECT_NE(error.find("publish did not write"), std::string::npos) << error;
    EXPECT_EQ(FilesBelow("site"), std::vector<std::string>{file});
  }
}

TEST(WritePublishedTree, AFolderThatCannotBeWrittenLeavesNothingBehind) {
  ScopedTempDir dir;
  WriteFileBytes("plain-file", "x");
  std::string error;
  EXPECT_FALSE(WritePublishedTree("plain-file/site", "m", "d", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadFileBytes("plain-file"), "x");
  EXPECT_FALSE(WritePublishedTree("plain-file", "m", "d", &error));
  EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(".")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"plain-file"});
}

}  // namespace
