#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "module/module_store.h"
#include "os/file.h"
#include "os/socket.h"
#include "tests/support/test_support.h"
#include "tools/scripted_server/scripted_server.h"
#include "update/manifest.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const char kFile[] = "Brimstave/qStave.des";
const std::string kModuleBytes = "MZ pretend module\r\n";
const std::string kModuleDigest = "06995372ab99539ed66137f0c865b684";  // MD5 of kModuleBytes
// An unreachable update server: the download fails at once, writing nothing.
const char kDeadServer[] = "http://127.0.0.1:1/l2/stave/";

enum class Store { File, NoFile, NoDirectory, DirectoryAsFile };

void Prepare(Store store, const std::string& bytes) {
  if (store == Store::NoDirectory) return;
  fs::create_directory("Brimstave");
  if (store == Store::File) WriteFileBytes(kFile, bytes);
  if (store == Store::DirectoryAsFile) fs::create_directory(kFile);
}

TEST(ModuleNeedsUpdate, ComparesTheFileDigestWithTheManifests) {
  const struct {
    const char* why;
    Store store;
    std::string digest;  // as the manifest names it
    StoreOutcome outcome;
  } cases[] = {
      {"equal, lower case", Store::File, kModuleDigest, StoreOutcome::kUpToDate},
      {"equal, upper case", Store::File, "06995372AB99539ED66137F0C865B684", StoreOutcome::kUpToDate},
      {"equal, mixed case", Store::File, "06995372aB99539Ed66137f0c865B684", StoreOutcome::kUpToDate},
      {"last digit differs", Store::File, "06995372ab99539ed66137f0c865b685",
       StoreOutcome::kNeedsUpdate},
      {"trailing blank", Store::File, kModuleDigest + " ", StoreOutcome::kNeedsUpdate},
      {"31 digits", Store::File, kModuleDigest.substr(0, 31), StoreOutcome::kNeedsUpdate},
      {"digest and more", Store::File, kModuleDigest + "0", StoreOutcome::kNeedsUpdate},
      {"file missing", Store::NoFile, kModuleDigest, StoreOutcome::kNeedsUpdate},
      {"directory missing", Store::NoDirectory, kModuleDigest, StoreOutcome::kNeedsUpdate},
      {"a directory where the file belongs", Store::DirectoryAsFile, kModuleDigest,
       StoreOutcome::kNeedsUpdate},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    Prepare(c.store, kModuleBytes);
    // The digest goes through the manifest stage, which lower-cases it.
    Manifest manifest;
    ASSERT_EQ(ReadManifest("1\r\n" + c.digest, &manifest), ManifestOutcome::kOk) << c.why;
    EXPECT_EQ(ModuleNeedsUpdate(manifest.module_digest), c.outcome) << c.why;
    EXPECT_TRUE(fs::is_directory("Brimstave")) << c.why;
    if (c.store == Store::File) {
      EXPECT_EQ(ReadFileBytes(kFile), kModuleBytes) << c.why;
    }
    if (c.store == Store::DirectoryAsFile) {
      EXPECT_TRUE(fs::is_directory(kFile)) << c.why;
    }
    if (c.store == Store::NoFile || c.store == Store::NoDirectory) {
      EXPECT_FALSE(fs::exists(kFile)) << c.why;
    }
  }
}

TEST(ModuleNeedsUpdate, EmptyFileHasTheDigestOfNoBytes) {
  ScopedTempDir dir;
  Prepare(Store::File, "");
  EXPECT_EQ(ModuleNeedsUpdate("d41d8cd98f00b204e9800998ecf8427e"), StoreOutcome::kUpToDate);
  EXPECT_EQ(ModuleNeedsUpdate(kModuleDigest), StoreOutcome::kNeedsUpdate);
}

TEST(ModuleNeedsUpdate, NoStoreWhenBrimstaveIsAPlainFile) {
  ScopedTempDir dir;
  WriteFileBytes("Brimstave", "not a directory");
  EXPECT_EQ(ModuleNeedsUpdate(kModuleDigest), StoreOutcome::kNoDirectory);
  EXPECT_EQ(ReadFileBytes("Brimstave"), "not a directory");
}

// The one look at the store that a player's start (making the folder) and the
// operator's probe (changing nothing, in a game folder) both take.
TEST(LookAtModuleStore, AsAPlayersStartAndWithoutChanges) {
  const struct {
    const char* why;
    Store store;
    bool brimstave_is_a_file;
    StoreEntry as_start;   // made the folder when it was missing
    StoreEntry unchanged;  // nothing made
  } cases[] = {
      {"the module file", Store::File, false, StoreEntry::kModuleFile, StoreEntry::kModuleFile},
      {"no file", Store::NoFile, false, StoreEntry::kNoModuleFile, StoreEntry::kNoModuleFile},
      {"no folder", Store::NoDirectory, false, StoreEntry::kNoModuleFile, StoreEntry::kNoFolder},
      {"a folder in the file's place", Store::DirectoryAsFile, false, StoreEntry::kNoModuleFile,
       StoreEntry::kFolderAsFile},
      {"Brimstave is a file", Store::NoDirectory, true, StoreEntry::kFolderBlocked,
       StoreEntry::kFolderBlocked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (const std::string game : {"", "game", "game/"}) {
      SCOPED_TRACE("game folder \"" + game + "\"");
      for (const bool make_folder : {false, true}) {
        ScopedTempDir dir;
        if (!game.empty()) {
          fs::create_directory("game");
          fs::current_path("game");
        }
        Prepare(c.store, kModuleBytes);
        if (c.brimstave_is_a_file) WriteFileBytes("Brimstave", "a file");
        const bool had_folder = fs::is_directory("Brimstave");
        if (!game.empty()) fs::current_path("..");

        EXPECT_EQ(LookAtModuleStore(game, make_folder), make_folder ? c.as_start : c.unchanged);
        const fs::path folder = fs::path(game.empty() ? "." : "game") / "Brimstave";
        EXPECT_EQ(fs::is_directory(folder), had_folder || (make_folder && !c.brimstave_is_a_file));
      }
    }
  }
  EXPECT_EQ(OutcomeWithoutModuleFile(StoreEntry::kFolderBlocked), StoreOutcome::kNoDirectory);
  for (const StoreEntry entry : {StoreEntry::kNoModuleFile, StoreEntry::kFolderAsFile, StoreEntry::kNoFolder}) {
    EXPECT_EQ(OutcomeWithoutModuleFile(entry), StoreOutcome::kNeedsUpdate);
  }
  EXPECT_EQ(ModuleStorePath("", "Brimstave\\qStave.des"), "Brimstave\\qStave.des");
  EXPECT_EQ(ModuleStorePath("C:\\Games\\l2", "Brimstave"), "C:\\Games\\l2\\Brimstave");
  EXPECT_EQ(ModuleStorePath("C:\\Games\\l2\\", "Brimstave"), "C:\\Games\\l2\\Brimstave");
}

TEST(UpdateModuleFile, RecreatesTheFileAndLeavesItEmptyWhenTheDownloadFails) {
  for (const Store store : {Store::File, Store::NoFile}) {
    ScopedTempDir dir;
    Prepare(store, kModuleBytes);
    EXPECT_EQ(UpdateModuleFile(kDeadServer, 1), UpdateOutcome::kDownloaded);
    EXPECT_TRUE(fs::is_regular_file(kFile));
    EXPECT_EQ(fs::file_size(kFile), 0u);
  }
}

TEST(UpdateModuleFile, WritesWhateverBodyTheServerSendsForTheModulePath) {
  ASSERT_TRUE(os::StartSockets());
  const struct { const char* why; std::string reply; std::string file; } cases[] = {
      {"the module", "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\nMZ\x90\0new bytes"s,
       "MZ\x90\0new bytes"s},
      {"an error page", "HTTP/1.1 404 Not Found\r\nContent-Length: 12\r\n\r\n<h1>404</h1>",
       "<h1>404</h1>"},
      {"an empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    Prepare(Store::File, "an older, longer module file");
    ScriptedServer server({Reply(c.reply)});
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(UpdateModuleFile(server.Url("/l2/stave/"), 42), UpdateOutcome::kDownloaded);
    EXPECT_EQ(ReadFileBytes(kFile), c.file) << c.why;
    ASSERT_EQ(server.Requests().size(), 1u) << c.why;
    EXPECT_EQ(server.Requests()[0].rfind("GET /l2/stave/rxm/qStave.des HTTP/1.0\r\n", 0), 0u)
        << server.Requests()[0];
  }
  os::StopSockets();
}

TEST(UpdateModuleFile, NoDeclaredSizeLeavesTheFileAsItIs) {
  for (const int32_t declared : {0, -1, INT32_MIN}) {
    ScopedTempDir dir;
    Prepare(Store::File, "old module");
    EXPECT_EQ(UpdateModuleFile(kDeadServer, declared), UpdateOutcome::kNoDeclaredSize) << declared;
    EXPECT_EQ(ReadFileBytes(kFile), "old module") << declared;
  }
}

// RunBootstrap's catch-all ends these with message 6.
TEST(UpdateModuleFile, ThrowsWhenTheFileCannotBeCreated) {
  {
    SCOPED_TRACE("a directory in place of the file");
    ScopedTempDir dir;
    Prepare(Store::DirectoryAsFile, "");
    EXPECT_THROW(UpdateModuleFile(kDeadServer, 100), os::OsError);
    EXPECT_TRUE(fs::is_directory(kFile));
  }
  {
    SCOPED_TRACE("Brimstave gone by the time of the update");
    ScopedTempDir dir;
    EXPECT_THROW(UpdateModuleFile(kDeadServer, 100), os::OsError);
    EXPECT_FALSE(fs::exists("Brimstave"));
  }
}

}  // namespace
