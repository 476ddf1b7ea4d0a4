// A library built with a module key, under Wine: it loads a module signed with
// the key, whether up to date or downloaded, and a server on the path that
// serves anything else gets message 6 and leaves the module file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "config/library_record.h"
#include "messages/fatal_messages.h"
#include "module/module_signature.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/test_keys.h"
#include "tools/qstave/inspect.h"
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

std::string SignedWithTheTestKey(const std::string& module) {
  return SignModule(module, TheTestKey());
}

std::string Manifest(const std::string& module) {
  return "7\r\n" + UpperMd5Hex(module) + "\r\nline\r\n";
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
  const std::string before = SignedWithTheTestKey(TestModuleBytes("nohandle.dll"));
  const struct { const char* why; std::string served; } cases[] = {
      {"an unsigned module", recorder},
      {"a module signed with another key", SignModule(recorder, TestSecretKey(2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server({Reply(OkReply(Manifest(c.served))), Reply(OkReply(c.served))}, UpdatePort());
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
  const struct { const char* why; std::string file; } cases[] = {
      {"unsigned", recorder},
      {"signed with another key", SignModule(recorder, TestSecretKey(2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server({Reply(OkReply(Manifest(c.file)))}, UpdatePort());
    ASSERT_TRUE(server.listening());
    const HostRun run = RunHost(UpToDateGameFolder(c.file));
    ExpectFatalEnd(run, FatalMessage::ModuleInit);
    EXPECT_TRUE(run.module_log.empty());
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(FileBytes(run.folder + "/" + kModuleStore), c.file);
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
      {"rewritten key, module signed with it", TestPublicKey(2), SignModule(recorder, TestSecretKey(2)), true},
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
