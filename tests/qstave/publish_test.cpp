// What `qstave publish` writes: the checks on its input, the manifest body in
// both forms read back by the library's own decoder, and the tree on disk.
#include "tools/qstave/publish.h"

#include <gtest/gtest.h>

#ifdef QSTAVE_POSIX_MODES
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

void MakeTree(const std::string& root, const std::string& manifest, const std::string& module) {
  fs::create_directories(root + "/l2/stave/rxm");
  WriteFileBytes(root + "/l2/stave/npgmup.php", manifest);
  WriteFileBytes(root + "/l2/stave/rxm/qStave.des", module);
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
  EXPECT_EQ(SortedEntries(), std::vector<std::string>{"site"});
}

// Only a folder holding nothing but publish's own files is replaced: a file
// of another name, or one of the tree's names used for a folder or a link,
// makes it someone else's.
TEST(WritePublishedTree, RefusesAFolderThatHoldsAnythingElseAndDeletesNothing) {
  const struct { std::string file; std::string reason; } cases[] = {
      {"index.html", "it holds index.html, which publish does not write"},
      {"l2/other.txt", "it holds l2/other.txt"},
      {"l2/stave/rxm/old.des", "it holds l2/stave/rxm/old.des"},
      {"l2/stave/npgmup.php/index.php", "l2/stave/npgmup.php in it is not a plain file"},
      {"l2/stave/rxm/qStave.des/x", "l2/stave/rxm/qStave.des in it is not a plain file"},
  };
  for (const auto& [file, reason] : cases) {
    for (const char* root : {"site", "site/"}) {
      ScopedTempDir dir;
      fs::create_directories(fs::path("site") / fs::path(file).parent_path());
      WriteFileBytes("site/" + file, "keep me");
      std::string error;
      EXPECT_FALSE(WritePublishedTree(root, "m", "d", &error)) << file;
      EXPECT_NE(error.find(std::string(root) + " is not a tree publish wrote: " + reason), std::string::npos)
          << error;
      EXPECT_EQ(FilesBelow("site"), std::vector<std::string>{file});
      EXPECT_EQ(SortedEntries(), std::vector<std::string>{"site"});
    }
  }
}

#ifdef QSTAVE_POSIX_MODES
TEST(WritePublishedTree, ALinkInsideTheTreeIsNotPublishs) {
  ScopedTempDir dir;
  MakeTree("elsewhere", "m", "d");
  fs::create_directories("site/l2");
  fs::create_directory_symlink("../../elsewhere/l2/stave", "site/l2/stave");
  std::string error;
  EXPECT_FALSE(WritePublishedTree("site", "new", "new", &error));
  EXPECT_NE(error.find("l2/stave in it is not a plain folder"), std::string::npos) << error;
  EXPECT_EQ(ReadFileBytes("elsewhere/l2/stave/npgmup.php"), "m");
  EXPECT_TRUE(fs::is_symlink("site/l2/stave"));
}

// A second publish beside the same tree waits for none: it is refused while
// the first holds the folder, and leaves the first one's work alone.
TEST(WritePublishedTree, OnePublishAtATimeBesideATree) {
  ScopedTempDir dir;
  MakeTree("site", "old", "old");
  fs::create_directories("site.publishing/l2");  // the first publish's work
  const int held = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::string error;
  EXPECT_FALSE(WritePublishedTree("site", "new", "new", &error));
  EXPECT_NE(error.find("another publish is writing in"), std::string::npos) << error;
  EXPECT_TRUE(fs::exists("site.publishing/l2"));
  ::close(held);
  EXPECT_TRUE(WritePublishedTree("site", "new", "new", &error)) << error;
  EXPECT_EQ(SortedEntries(), std::vector<std::string>{"site"});
}

// A web server's worker runs as another user: the tree is readable by
// everyone whatever the umask of the operator's shell.
TEST(WritePublishedTree, IsReadableByEveryoneUnderAnyUmask) {
  ScopedTempDir dir;
  fs::permissions(".", static_cast<fs::perms>(0755));  // as a web server's folders are
  const mode_t old_umask = ::umask(077);
  std::string error;
  const bool written = WritePublishedTree("new/parent/site", "m", "d", &error);
  const bool replaced = written && WritePublishedTree("new/parent/site", "m2", "d2", &error);
  ::umask(old_umask);
  ASSERT_TRUE(written && replaced) << error;
  for (const char* folder : {"new", "new/parent", "new/parent/site", "new/parent/site/l2",
                             "new/parent/site/l2/stave", "new/parent/site/l2/stave/rxm"}) {
    EXPECT_EQ(fs::status(folder).permissions(), static_cast<fs::perms>(0755)) << folder;
  }
  for (const char* file : {"new/parent/site/l2/stave/npgmup.php", "new/parent/site/l2/stave/rxm/qStave.des"}) {
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0644)) << file;
  }  EXPECT_EQ(ClosedFolderAbove("new/parent/site"), "");

  // A folder of the operator's own above the tree that others cannot enter
  // is named, as the reason a web server would answer 404.
  fs::create_directories("closed/sub");
  fs::permissions("closed/sub", static_cast<fs::perms>(0755));
  fs::permissions("closed", static_cast<fs::perms>(0700));
  fs::create_directory_symlink("closed/sub", "link");
  ASSERT_TRUE(WritePublishedTree("closed/sub/site", "m", "d", &error)) << error;
  const std::string closed = fs::canonical("closed").string();
  EXPECT_EQ(ClosedFolderAbove("closed/sub/site"), closed);
  EXPECT_EQ(ClosedFolderAbove("link/site/"), closed);
}

// -o naming a symbolic link (a web root switched between release folders):
// the link stays a link, written as it was (relative stays relative), to a
// fresh folder beside its target; the earlier release goes.
TEST(WritePublishedTree, ALinkStaysALinkToAFreshFolder) {
  ScopedTempDir dir;
  MakeTree("releases/first", "manifest one", "module one");
  fs::create_directory_symlink("releases/first", "live");
  std::string error;
  for (const char* given : {"live", "live/"}) {
    const fs::path before = fs::read_symlink("live");
    ASSERT_TRUE(WritePublishedTree(given, std::string("manifest ") + given, "module", &error)) << error;
    ASSERT_TRUE(fs::is_symlink("live"));
    const fs::path after = fs::read_symlink("live");
    EXPECT_EQ(after.parent_path(), "releases") << after;
    EXPECT_EQ(after.filename().string().rfind("live.", 0), 0u) << after;
    EXPECT_EQ(ReadFileBytes("live/l2/stave/npgmup.php"), std::string("manifest ") + given);
    EXPECT_FALSE(fs::exists(fs::path("releases") / before.filename()));
    EXPECT_EQ(SortedEntries("releases"), std::vector<std::string>{after.filename().string()});
  }
  EXPECT_EQ(SortedEntries(), (std::vector<std::string>{"live", "releases"}));

  // A link whose target is someone else's folder, or another link, is refused.
  fs::create_directories("www");
  WriteFileBytes("www/index.html", "keep");
  fs::create_directory_symlink("www", "to-www");
  fs::create_directory_symlink("live", "to-live");
  EXPECT_FALSE(WritePublishedTree("to-www", "m", "d", &error));
  EXPECT_NE(error.find("which is not a published tree: it holds index.html"), std::string::npos) << error;
  EXPECT_FALSE(WritePublishedTree("to-live", "m", "d", &error));
  EXPECT_NE(error.find("another link"), std::string::npos) << error;
  EXPECT_EQ(FilesBelow("www"), std::vector<std::string>{"index.html"});
  EXPECT_EQ(SortedEntries(), (std::vector<std::string>{"live", "releases", "to-live", "to-www", "www"}));
}
#endif

// A run that died leaves its work folder: the next run clears it when it
// holds only publish's files and refuses to touch it otherwise. The earlier
// tool's ROOT.previous, the live tree while the site had none, goes back.
TEST(WritePublishedTree, RecoversWhatARunThatDiedLeftBehind) {
  {
    ScopedTempDir dir;
    MakeTree("site", "old", "old");
    fs::create_directories("site.publishing/l2/stave");  // died while writing
    WriteFileBytes("site.publishing/l2/stave/npgmup.php", "half");
    MakeTree("site.previous-1", "older", "older");
    MakeTree("site.publishing-2", "older", "older");
    std::string error;
    ASSERT_TRUE(WritePublishedTree("site", "new", "new", &error)) << error;
    EXPECT_EQ(ReadFileBytes("site/l2/stave/npgmup.php"), "new");
    EXPECT_EQ(SortedEntries(), std::vector<std::string>{"site"});
  }
  {
    ScopedTempDir dir;
    MakeTree("site.previous", "live", "live");
    WriteFileBytes("site.previous-7", "a file of someone's");
    std::string error;
    // The tree that was live is put back, then replaced as usual.
    ASSERT_TRUE(WritePublishedTree("site", "new", "new", &error)) << error;
    EXPECT_EQ(ReadFileBytes("site/l2/stave/npgmup.php"), "new");
    EXPECT_EQ(SortedEntries(), (std::vector<std::string>{"site", "site.previous-7"}));
  }
  {
    ScopedTempDir dir;
    MakeTree("site", "old", "old");
    fs::create_directories("site.publishing");
    WriteFileBytes("site.publishing/notes.txt", "keep");
    std::string error;
    EXPECT_FALSE(WritePublishedTree("site", "new", "new", &error));
    EXPECT_NE(error.find("site.publishing is in publish's way and it holds notes.txt"), std::string::npos)
        << error;
    EXPECT_EQ(ReadFileBytes("site.publishing/notes.txt"), "keep");
    EXPECT_EQ(ReadFileBytes("site/l2/stave/npgmup.php"), "old");
  }
}

// "site/", "." and an empty folder made by the operator all name a folder
// whose tree is written in place; the root of a file system is refused.
TEST(WritePublishedTree, TakesTheFolderHoweverItIsNamed) {
  ScopedTempDir dir;
  std::string error;
  fs::create_directories("empty");
  ASSERT_TRUE(WritePublishedTree("empty/", "one", "one", &error)) << error;
  ASSERT_TRUE(WritePublishedTree("empty//", "two", "two", &error)) << error;
  EXPECT_EQ(ReadFileBytes("empty/l2/stave/npgmup.php"), "two");
  fs::create_directories("dot");
  fs::current_path("dot");
  ASSERT_TRUE(WritePublishedTree(".", "three", "three", &error)) << error;
  fs::current_path("..");
  EXPECT_EQ(ReadFileBytes("dot/l2/stave/npgmup.php"), "three");
  EXPECT_EQ(SortedEntries(), (std::vector<std::string>{"dot", "empty"}));
  const std::string file_system_root = fs::current_path().root_path().string();
  EXPECT_FALSE(WritePublishedTree(file_system_root, "m", "d", &error));
  EXPECT_NE(error.find("a file system's root"), std::string::npos) << error;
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
  EXPECT_EQ(SortedEntries(), std::vector<std::string>{"plain-file"});
}

}  // namespace
