// A library built with a module key, under Wine: it loads a module signed with
// the key for the manifest served, whether up to date or downloaded, and a
// server on the path that serves anything else (another module, the genuine
// module with a handoff value or payload lines of its own, an older genuine
// module) gets message 6 and leaves the module file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "config/library_record.h"
#include "messages/fatal_messages.h"
#include "module/module_signature.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/test_keys.h"
#include "tools/qstave/library_file.h"
#include "tools/qstave/key_files.h"
#include "tools/scripted_server/scripted_server.h"

// QSTAVE_TEST_KEY: the secret key whose public half the DLL was built with.

namespace {

ModuleSecretKey TheTestKey() {
  ModuleSecretKey secret;
  std::string error;
  EXPECT_TRUE(ReadSecretKeyFile(QSTAVE_TEST_KEY, &secret, &error)) << error;
  return secret;
}

// Signed for the manifest Manifest() serves, unless told otherwise.
std::string SignedWithTheTestKey(const std::string& module, uint64_t sequence = 1,
                                 std::string handoff = "7",
                                 std::vector<std::string> lines = {"line"}) {
  return SignModule(module, TheTestKey(),
                    ManifestToSign{std::move(handoff), std::move(lines), sequence, false});
}

std::string Manifest(const std::string& module, const std::string& handoff = "7",
                     const std::string& line = "line") {
  return handoff + "\r\n" + UpperMd5Hex(module) + "\r\n" + line + "\r\n";
}

time_t ModuleFileTime(const HostRun& run) {
  struct stat st;
  return stat((run.folder + "/" + kModuleStore).c_str(), &st) == 0 ? st.st_mtime : 0;
}

TEST(SignedModuleE2E, TheLibraryWasBuiltWithTheTestKey) {
  LibraryIdentity library;
  std::string error;
  ASSERT_TRUE(ReadLibraryFile(TheWin32Build().dll, &library, &error)) << error;
  EXPECT_TRUE(library.signature_code);
  EXPECT_EQ(RecordKeyHex(library.key), ModuleKeyHex(PublicKeyOf(TheTestKey())));
}

TEST(SignedModuleE2E, ASignedModuleIsLoadedUpToDateOrDownloaded) {
  const std::string module = SignedWithTheTestKey(TestModuleBytes("recorder.dll"));
  for (const bool up_to_date : {true, false}) {
    SCOPED_TRACE(up_to_date ? "up to date" : "downloaded");
    ScriptedServer server({Reply(OkReply(Manifest(module))), Reply(OkReply(module))}, UpdatePort());
    ASSERT_TRUE(server.listening());
    HostOptions options = UpToDateGameFolder(
        up_to_date ? module : SignedWithTheTestKey(TestModuleBytes("nohandle.dll")));
    const HostRun run = RunHost(options);
    const ModuleCall call = ExpectStarted(run);
    EXPECT_EQ(call.handoff, "7");
    EXPECT_EQ(call.payload_hex, "6C696E650D0A00");
    EXPECT_EQ(server.connections(), up_to_date ? 1 : 2);
    EXPECT_EQ(FileBytes(run.folder + "/" + kModuleStore), module);
    if (up_to_date) {
      EXPECT_EQ(ModuleFileTime(run), kPlacedFileTime);
    }
  }
}

// The server on the path names the MD5 of what it serves, as it can; the
// module that worked before stays, byte for byte and untouched.
TEST(SignedModuleE2E, AServerOnThePathGetsMessageSixAndTheModuleFileStays) {
  const std::string recorder = TestModuleBytes("recorder.dll");
  const std::string before = SignedWithTheTestKey(TestModuleBytes("nohandle.dll"), 5);
  const struct {
    const char* why;
    std::string served;
    std::string handoff = "7";
    std::string line = "line";
  } cases[] = {
      {"an unsigned module", recorder},
      {"a module signed with another key", SignedForTest(recorder, 2, "7", {"line"}, 5)},
      {"the genuine module, a handoff value of the server's", SignedWithTheTestKey(recorder, 5),
       "DEADBEEF"},
      {"the genuine module, a payload line of the server's", SignedWithTheTestKey(recorder, 5), "7",
       "server=evil.example:7777"},
      {"an older genuine module", SignedWithTheTestKey(recorder, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server({Reply(OkReply(Manifest(c.served, c.handoff, c.line))),
                           Reply(OkReply(c.served))},
                          UpdatePort());
    ASSERT_TRUE(server.listening());
    const HostRun run = RunHost(UpToDateGameFolder(before));
    ExpectFatalEnd(run, FatalMessage::ModuleInit);
    EXPECT_TRUE(run.module_log.empty());
    EXPECT_EQ(server.connections(), 2) << "the module was downloaded, then refused";
    EXPECT_EQ(FileBytes(run.folder + "/" + kModuleStore), before);
    EXPECT_EQ(ModuleFileTime(run), kPlacedFileTime);
  }
}

TEST(SignedModuleE2E, AModuleFileNotSignedWithTheKeyIsNotLoaded) {
  const std::string recorder = TestModuleBytes("recorder.dll");
  const struct {
    const char* why;
    std::string file;
    std::string handoff = "7";
  } cases[] = {
      {"unsigned", recorder},
      {"signed with another key", SignedForTest(recorder, 2, "7", {"line"})},
      {"signed in the first format", recorder + std::string(64, 'S') + "qStvSig1"},
      {"signed in the second format", recorder + std::string(140, 'S') + "qStvSig2"},
      {"signed, but served with a handoff value of the server's", SignedWithTheTestKey(recorder),
       "DEADBEEF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server({Reply(OkReply(Manifest(c.file, c.handoff)))}, UpdatePort());
    ASSERT_TRUE(server.listening());
    const HostRun run = RunHost(UpToDateGameFolder(c.file));
    ExpectFatalEnd(run, FatalMessage::ModuleInit);
    EXPECT_TRUE(run.module_log.empty());
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(FileBytes(run.folder + "/" + kModuleStore), c.file);
  }
}

// Another program on the player's machine renames the module's folder away
// while a keyed library checks a large module, and puts an unsigned library
// in a new folder of that name. The library holds every folder above the
// module as well as the file from the check to the load, so the rename is
// refused again and again and the genuine module is called; a program that
// holds the folder open for renaming before the game starts keeps the library
// from holding it, and the start ends with a message box. Either way nothing
// of the stranger's runs. (Once the load has returned the hold ends, and a
// rename may then go through: the genuine module is loaded by then.)
TEST(SignedModuleE2E, AFolderRenamedDuringTheCheckNeverLoadsAStranger) {
  // A signed module whose check takes about a second under Wine: the recorder
  // with 256 MiB after its image, which the loader does not map.
  std::string padded = TestModuleBytes("recorder.dll");
  padded.resize(padded.size() + (size_t{256} << 20), '\0');
  const std::string module = SignedWithTheTestKey(padded);
  padded.clear();
  for (const bool hold_first : {false, true}) {
    SCOPED_TRACE(hold_first ? "the folder held for renaming before the start" : "renames");
    ScriptedServer server({Reply(OkReply(Manifest(module)))}, UpdatePort());
    ASSERT_TRUE(server.listening());

    HostOptions options = UpToDateGameFolder(module);
    options.files["stranger.des"] = TestModuleBytes("stranger.dll");
    options.files["race_rename.exe"] = TestModuleBytes("race_rename.exe");
    std::thread racer;
    std::thread starter;
    std::string race;
    std::string game;
    std::atomic<bool> host_ended{false};
    options.before_start = [&](const std::string& folder) {
      game = folder;
      racer = std::thread([&race, folder, hold_first] {
        int exit_code = 0;
        race = CommandOutput("cd '" + folder + "' && wine race_rename.exe" +
                                 (hold_first ? " --hold-first" : "") + " 2>/dev/null",
                             &exit_code);
      });
      if (hold_first) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!std::filesystem::exists(folder + "/race.ready") &&
               std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
      // The race begins once the manifest has been asked for: the library
      // then opens the module file and reads it for its check.
      starter = std::thread([&server, &host_ended, folder] {
        while (server.Requests().empty() && !host_ended) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!host_ended) std::ofstream(folder + "/race.go").put('\n');
      });
    };
    const HostRun run = RunHost(options);
    host_ended = true;
    std::ofstream(game + "/race.stop").put('\n');
    if (starter.joinable()) starter.join();
    if (racer.joinable()) racer.join();
    SCOPED_TRACE("the racer says: " + race);

    EXPECT_FALSE(std::filesystem::exists(run.folder + "/stranger-ran.txt"))
        << "the stranger's DllMain ran; the racer says: " << race;
    if (hold_first) {
      // The library cannot hold the folder (nor, under Wine, even list it):
      // the start ends with a box, message 4 or 6 by where it met the folder,
      // and nothing is called.
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.boxes.size(), 1u);
      EXPECT_TRUE(run.module_log.empty());
    } else {
      const ModuleCall call = ExpectStarted(run);
      EXPECT_EQ(call.handoff, "7");
      // The system refused the renames while the library held the folder.
      EXPECT_EQ(race.rfind("refused=", 0), 0u) << race;
      EXPECT_EQ(race.find("refused=0 "), std::string::npos) << "the racer never met the hold: " << race;
    }
  }
}

// The library checks with the key of its record, read at run time: with the
// record's key rewritten in the file, a module signed with the new key loads
// and one signed with the build's key does not; with the key cleared to zero,
// none does.
TEST(SignedModuleE2E, TheKeyIsReadFromTheLibrarysRecord) {
  const std::string recorder = TestModuleBytes("recorder.dll");
  const auto library_with_key = [](const ModuleKey& key) {
    std::string dll = FileBytes(TheWin32Build().dll);
    const size_t record = dll.find(std::string(kLibraryRecordMagic, 8));
    EXPECT_NE(record, std::string::npos);
    if (record != std::string::npos) {
      dll.replace(record + kRecordKeyOffset, kRecordKeySize,
                  std::string(reinterpret_cast<const char*>(key.bytes), kRecordKeySize));
    }
    return dll;
  };
  const ModuleKey zero{};
  const struct { const char* why; ModuleKey key; std::string module; bool starts; } cases[] = {
      {"rewritten key, module signed with it", TestPublicKey(2), SignedForTest(recorder, 2, "7", {"line"}), true},
      {"rewritten key, module signed with the build's key", TestPublicKey(2), SignedWithTheTestKey(recorder),
       false},
      {"no key, module signed with the build's key", zero, SignedWithTheTestKey(recorder), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server({Reply(OkReply(Manifest(c.module)))}, UpdatePort());
    ASSERT_TRUE(server.listening());
    HostOptions options = UpToDateGameFolder(c.module);
    options.dll_bytes = library_with_key(c.key);
    const HostRun run = RunHost(options);
    if (c.starts) {
      EXPECT_EQ(ExpectStarted(run).handoff, "7");
    } else {
      ExpectFatalEnd(run, FatalMessage::ModuleInit);
    }
  }
}

}  // namespace
