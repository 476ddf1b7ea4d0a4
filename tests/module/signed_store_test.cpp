// The module store of a keyed library: the digest check that also checks the
// signature and holds the file, the update that checks the body before the
// file is touched, and the hold that keeps writers out until the load.
#include "module/signed_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/ascii.h"
#include "module/md5.h"
#include "module/module_file.h"
#include "module/module_store.h"
#include "os/file.h"
#include "os/module_hold.h"
#include "os/module_loader.h"
#include "os/socket.h"
#include "tests/support/test_keys.h"
#include "tests/support/test_support.h"
#include "tools/scripted_server/scripted_server.h"

// QSTAVE_SHARE_MODES: the system enforces share modes (Windows).
// QSTAVE_RECORDING_MODULE: a module of this platform that loads.
// QSTAVE_FILE_SIZE_LIMIT: setrlimit(RLIMIT_FSIZE) stands in for a full disk (POSIX).

#ifdef QSTAVE_FILE_SIZE_LIMIT
#include <signal.h>
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;

const char kFile[] = "Brimstave/qStave.des";
const char kNewFile[] = "Brimstave/qStave.des.new";  // where a download is written first
const std::string kModule = "MZ pretend module\r\n";
const std::string kSigned = SignedForTest(kModule, 1);

std::string Md5LowerHex(const std::string& bytes) { return LowerCaseAscii(Md5UpperHex(bytes)); }

// The manifest the tests' modules are signed for (SignedForTest's defaults),
// with `digest` as its module digest.
Manifest ManifestWith(std::string digest) { return Manifest{"1F", std::move(digest), {}}; }

class SignedStoreTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(os::StartSockets()); }
  void TearDown() override { os::StopSockets(); }
  const ModuleKey key_ = TestPublicKey(1);
};

TEST_F(SignedStoreTest, DigestCheckAlsoChecksTheSignatureOfAMatchingFile) {
  const struct {
    const char* why;
    std::string file;    // "(none)": no file
    std::string digest;  // the manifest's
    StoreOutcome outcome;
  } cases[] = {
      {"signed and matching", kSigned, Md5LowerHex(kSigned), StoreOutcome::kUpToDate},
      {"unsigned and matching", kModule, Md5LowerHex(kModule), StoreOutcome::kNotSigned},
      {"signed with another key and matching", SignedForTest(kModule, 2),
       Md5LowerHex(SignedForTest(kModule, 2)), StoreOutcome::kNotSigned},
      {"empty and matching", "", Md5LowerHex(""), StoreOutcome::kNotSigned},
      {"signed, another digest", kSigned, Md5LowerHex(kModule), StoreOutcome::kNeedsUpdate},
      {"unsigned, another digest", kModule, Md5LowerHex(kSigned), StoreOutcome::kNeedsUpdate},
      {"missing", "(none)", Md5LowerHex(kSigned), StoreOutcome::kNeedsUpdate},
      {"signed for another handoff value and matching", SignedForTest(kModule, 1, "20"),
       Md5LowerHex(SignedForTest(kModule, 1, "20")), StoreOutcome::kNotSigned},
      {"signed for other payload lines and matching", SignedForTest(kModule, 1, "1F", {"x"}),
       Md5LowerHex(SignedForTest(kModule, 1, "1F", {"x"})), StoreOutcome::kNotSigned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedTempDir dir;
    fs::create_directory("Brimstave");
    if (c.file != "(none)") WriteFileBytes(kFile, c.file);
    os::ModuleHold held;
    uint64_t held_sequence = 99;
    EXPECT_EQ(ModuleNeedsUpdate(ManifestWith(c.digest), key_, &held, &held_sequence), c.outcome);
    EXPECT_EQ(held.IsOpen(), c.outcome == StoreOutcome::kUpToDate);
    // A file whose signature verifies gives its sequence, whatever it binds.
    EXPECT_EQ(held_sequence, c.file != "(none)" && CheckModuleSignature(c.file, key_) ==
                                                       SignatureCheck::kValid ? 1u : 0u);
    if (c.file != "(none)") {
      EXPECT_EQ(ReadFileBytes(kFile), c.file);
    }
  }
}

TEST_F(SignedStoreTest, DigestCheckMakesTheStoreLikeTheUnkeyedOne) {
  {
    ScopedTempDir dir;
    os::ModuleHold held;
    uint64_t held_sequence = 0;
    EXPECT_EQ(ModuleNeedsUpdate(ManifestWith(Md5LowerHex(kSigned)), key_, &held, &held_sequence),
              StoreOutcome::kNeedsUpdate);
    EXPECT_TRUE(fs::is_directory("Brimstave"));
  }
  {
    ScopedTempDir dir;
    WriteFileBytes("Brimstave", "a plain file");
    os::ModuleHold held;
    uint64_t held_sequence = 0;
    EXPECT_EQ(ModuleNeedsUpdate(ManifestWith(Md5LowerHex(kSigned)), key_, &held, &held_sequence),
              StoreOutcome::kNoDirectory);
  }
}

// A server on the path may answer with anything; only a body signed with the
// key, for this manifest, and no older than the module held reaches the file.
// The request is the unkeyed library's, byte for byte.
TEST_F(SignedStoreTest, UpdateWritesOnlyABodySignedWithTheKey) {
  const std::string old_file = SignedForTest("MZ the module that works", 1, "1F", {}, 5);
  const struct {
    const char* why;
    std::vector<ServerScript> scripts;  // none: nothing listens
    UpdateOutcome outcome;
    std::string written = "";  // kDownloaded: the file's bytes
  } cases[] = {
      {"signed with the key", {Reply(OkReply(SignedForTest(kModule, 1, "1F", {}, 5)))},
       UpdateOutcome::kDownloaded, SignedForTest(kModule, 1, "1F", {}, 5)},
      {"a later sequence", {Reply(OkReply(SignedForTest(kModule, 1, "1F", {}, 6)))},
       UpdateOutcome::kDownloaded, SignedForTest(kModule, 1, "1F", {}, 6)},
      {"an empty module, signed", {Reply(OkReply(SignedForTest("", 1, "1F", {}, 5)))},
       UpdateOutcome::kDownloaded, SignedForTest("", 1, "1F", {}, 5)},
      {"an older sequence than the module held", {Reply(OkReply(SignedForTest(kModule, 1, "1F", {}, 4)))},
       UpdateOutcome::kNotSigned},
      {"signed for another handoff value", {Reply(OkReply(SignedForTest(kModule, 1, "DEADBEEF", {}, 5)))},
       UpdateOutcome::kNotSigned},
      {"signed for payload lines the manifest lacks",
       {Reply(OkReply(SignedForTest(kModule, 1, "1F", {"server=a"}, 5)))}, UpdateOutcome::kNotSigned},
      {"unsigned", {Reply(OkReply(kModule))}, UpdateOutcome::kNotSigned},
      {"signed with another key", {Reply(OkReply(SignedForTest(kModule, 2)))},
       UpdateOutcome::kNotSigned},
      {"signed, then altered", {Reply(OkReply("X" + kSigned.substr(1)))}, UpdateOutcome::kNotSigned},
      {"an error page", {Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\n404")},
       UpdateOutcome::kNotSigned},
      {"a signed body cut short",
       {{ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + kSigned), Close()}},
       UpdateOutcome::kNotSigned},
      {"no server", {}, UpdateOutcome::kNotSigned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedTempDir dir;
    fs::create_directory("Brimstave");
    WriteFileBytes(kFile, old_file);
    ScriptedServer server(c.scripts);
    const std::string base = c.scripts.empty() ? "http://127.0.0.1:1/l2/stave/" : server.Url("/l2/stave/");
    EXPECT_EQ(UpdateModuleFile(base, 42, key_, ManifestWith("-"), 5), c.outcome);
    if (c.outcome == UpdateOutcome::kDownloaded) {
      EXPECT_EQ(ReadFileBytes(kFile), c.written);
    } else {
      EXPECT_EQ(ReadFileBytes(kFile), old_file) << "the file that was there is untouched";
    }
    EXPECT_FALSE(fs::exists(kNewFile));
    if (!c.scripts.empty()) {
      ASSERT_EQ(server.Requests().size(), 1u);
      EXPECT_EQ(server.Requests()[0],
                "GET /l2/stave/rxm/qStave.des HTTP/1.0\r\nHost: 127.0.0.1:" +
                    std::to_string(server.port()) +
                    "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n"
                    "User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n\r\n");
    }
  }
}

// A signed download that cannot take the module file's place leaves the
// module that was there as it was, and no partial file beside it.
TEST_F(SignedStoreTest, UpdateThatCannotReplaceTheFileKeepsTheOldModule) {
  const std::string old_file = SignedForTest("MZ the module that works", 1);
  const std::string new_file = SignedForTest(std::string(64 * 1024, 'N'), 1);
  const struct {
    const char* why;
    const char* folder;  // made in the store first: a folder in the way
  } cases[] = {
      {"the new file's name is taken by a folder", kNewFile},
      {"the module file's name is taken by a folder", "Brimstave/qStave.des/inside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedTempDir dir;
    fs::create_directories(c.folder);
    if (!fs::is_directory(kFile)) WriteFileBytes(kFile, old_file);
    ScriptedServer server({Reply(OkReply(new_file))});
    EXPECT_THROW(UpdateModuleFile(server.Url("/l2/stave/"), 42, key_, ManifestWith("-"), 0), os::OsError);
    if (!fs::is_directory(kFile)) {
      EXPECT_EQ(ReadFileBytes(kFile), old_file);
    }
    EXPECT_TRUE(fs::is_directory(c.folder));
    EXPECT_FALSE(fs::is_regular_file(kNewFile));
  }
#ifdef QSTAVE_SHARE_MODES
  {
    SCOPED_TRACE("another program reads the module file and lets nobody delete it");
    ScopedTempDir dir;
    fs::create_directory("Brimstave");
    WriteFileBytes(kFile, old_file);
    os::File reader = os::File::Open(kModuleFile.path, os::Access::Read, os::Share::ReadWrite,
                                     os::Disposition::OpenExisting);
    ScriptedServer server({Reply(OkReply(new_file))});
    EXPECT_THROW(UpdateModuleFile(server.Url("/l2/stave/"), 42, key_, ManifestWith("-"), 0), os::OsError);
    reader.Close();
    EXPECT_EQ(ReadFileBytes(kFile), old_file);
    EXPECT_FALSE(fs::exists(kNewFile));
  }
#endif
#ifdef QSTAVE_FILE_SIZE_LIMIT
  {
    // Files may grow to 16 KiB: the 64 KiB download fills the "disk" part-way.
    SCOPED_TRACE("the disk fills up while the download is written");
    ScopedTempDir dir;
    fs::create_directory("Brimstave");
    WriteFileBytes(kFile, old_file);
    ScriptedServer server({Reply(OkReply(new_file))});
    rlimit was;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    rlimit small = was;
    small.rlim_cur = 16 * 1024;
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
      UpdateModuleFile(server.Url("/l2/stave/"), 42, key_, ManifestWith("-"), 0);
    } catch (const os::OsError&) {
      threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &was);
    signal(SIGXFSZ, handler);
    EXPECT_TRUE(threw);
    EXPECT_EQ(ReadFileBytes(kFile), old_file);
    EXPECT_FALSE(fs::exists(kNewFile));
  }
#endif
}

TEST_F(SignedStoreTest, UpdateWithoutADeclaredSizeFetchesNothing) {
  ScopedTempDir dir;
  fs::create_directory("Brimstave");
  WriteFileBytes(kFile, "old module");
  ScriptedServer server({Reply(OkReply(kSigned))});
  EXPECT_EQ(UpdateModuleFile(server.Url("/l2/stave/"), 0, key_, ManifestWith("-"), 0),
            UpdateOutcome::kNoDeclaredSize);
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(ReadFileBytes(kFile), "old module");
}

TEST_F(SignedStoreTest, UpdateThrowsWhenTheFileCannotBeCreated) {
  ScopedTempDir dir;
  fs::create_directories(kFile);
  ScriptedServer server({Reply(OkReply(kSigned))});
  EXPECT_THROW(UpdateModuleFile(server.Url("/l2/stave/"), 42, key_, ManifestWith("-"), 0),
               os::OsError);
}

TEST_F(SignedStoreTest, HoldChecksTheFileAndKeepsItOpen) {
  const struct {
    const char* why;
    std::string file;
    SignatureCheck check;
    uint64_t least_sequence = 0;
  } cases[] = {
      {"signed", kSigned, SignatureCheck::kValid},
      {"unsigned", kModule, SignatureCheck::kMissing},
      {"another key", SignedForTest(kModule, 2), SignatureCheck::kWrong},
      {"signed for another manifest", SignedForTest(kModule, 1, "1F", {"x"}),
       SignatureCheck::kOtherManifest},
      // The file just downloaded was sequence 4: an older one put in its
      // place since is not taken.
      {"older than the download checked", SignedForTest(kModule, 1, "1F", {}, 3),
       SignatureCheck::kOlder, 4},
      {"the download checked", SignedForTest(kModule, 1, "1F", {}, 4), SignatureCheck::kValid, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedTempDir dir;
    fs::create_directory("Brimstave");
    WriteFileBytes(kFile, c.file);
    os::ModuleHold held;
    EXPECT_EQ(HoldSignedModule(key_, ManifestWith("-"), c.least_sequence, &held), c.check);
    EXPECT_EQ(held.IsOpen(), c.check == SignatureCheck::kValid);
  }
  ScopedTempDir dir;
  EXPECT_THROW(
      {
        os::ModuleHold held;
        HoldSignedModule(key_, ManifestWith("-"), 0, &held);
      },
      os::OsError);
}

#ifdef QSTAVE_RECORDING_MODULE
// The loader opens the file for reading only, so it loads while the checked
// file is held; nobody can open it for writing until the hold ends, readers (a
// digest check of another client) still can, and neither the file nor any
// folder above it can be renamed away and replaced meanwhile.
TEST_F(SignedStoreTest, TheLoaderLoadsTheHeldFileAndNothingAboveItMoves) {
  ScopedTempDir dir;
  fs::create_directories("game/Brimstave");
  fs::current_path("game");
  WriteFileBytes(kFile, SignedForTest(ReadFileBytes(QSTAVE_RECORDING_MODULE), 1));
  os::ModuleHold held;
  ASSERT_EQ(HoldSignedModule(key_, ManifestWith("-"), 0, &held), SignatureCheck::kValid);
#ifdef QSTAVE_SHARE_MODES
  EXPECT_THROW(os::File::Open(kModuleFile.path, os::Access::ReadWrite, os::Share::ReadWrite,
                              os::Disposition::OpenExisting),
               os::OsError);
  EXPECT_THROW(os::File::Open(kModuleFile.path, os::Access::ReadWrite, os::Share::None,
                              os::Disposition::CreateAlways),
               os::OsError);
  for (const auto& [from, to] : {std::pair{"Brimstave/qStave.des", "Brimstave/away.des"},
                                 std::pair{"Brimstave", "Away"}, std::pair{"../game", "../away"}}) {
    std::error_code ec;
    fs::rename(from, to, ec);
    EXPECT_TRUE(ec) << from << " was renamed while held";
  }
#endif
  EXPECT_NO_THROW(FileMd5UpperHex(kModuleFile.path));
  void* module = held.Load();
  ASSERT_NE(module, nullptr);
  EXPECT_NE(os::FindExport(module, "doHandle"), nullptr);
  held.Close();
  EXPECT_NO_THROW(os::File::Open(kModuleFile.path, os::Access::Read, os::Share::Read,
                                 os::Disposition::OpenExisting));
  fs::rename("Brimstave", "Away");
  fs::current_path("..");
}

#ifndef QSTAVE_SHARE_MODES
// Where nothing keeps a folder in place (POSIX here; on Windows a process
// outside the system's sharing rules), the loaded image is still compared with
// the held file: a stranger's module put in the checked one's place is never
// handed to the caller.
TEST_F(SignedStoreTest, AnImageFromAnotherFileThanTheHeldOneIsNotLoaded) {
  ScopedTempDir dir;
  fs::create_directory("Brimstave");
  WriteFileBytes(kFile, SignedForTest(ReadFileBytes(QSTAVE_RECORDING_MODULE), 1));
  os::ModuleHold held;
  ASSERT_EQ(HoldSignedModule(key_, ManifestWith("-"), 0, &held), SignatureCheck::kValid);
  fs::rename("Brimstave", "Checked");
  fs::create_directory("Brimstave");
  fs::copy_file(QSTAVE_RECORDING_MODULE, kFile);
  EXPECT_EQ(held.Load(), nullptr);
}
#endif
#endif

}  // namespace
