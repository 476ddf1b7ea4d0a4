// The library's start-up inside the host's load, with the real qStave.dll in
// the test host under Wine: the configuration stage that can end it, a second
// load, DllEntryPoint, and a host thread started while the load is running.
#include <gtest/gtest.h>

#include <string>

#include "config/base64.h"
#include "messages/fatal_messages.h"
#include "tests/e2e/e2e_support.h"
#include "tools/scripted_server/scripted_server.h"

namespace {

TEST(StartupE2E, NoConfigurationFileEndsWithMessageOne) {
  HostOptions options;
  options.app_files["qs_sys.ini"] = ConfigFor("abc");  // beside the host, not in its current directory
  ExpectFatalEnd(RunHost(options), FatalMessage::Config);
}

TEST(StartupE2E, ConfigurationFileHeldWithoutSharingEndsWithMessageOne) {
  HostOptions options;
  options.files["qs_sys.ini"] = ConfigFor("abc");
  options.args = {"--hold", "qs_sys.ini:none"};
  const HostRun run = RunHost(options);
  EXPECT_TRUE(run.Has("hold qs_sys.ini open"));
  ExpectFatalEnd(run, FatalMessage::Config);
}

TEST(StartupE2E, ConfigurationWithoutTabEndsWithMessageOne) {
  HostOptions options;
  options.files["qs_sys.ini"] = Base64Encode("no tab in here");
  ExpectFatalEnd(RunHost(options), FatalMessage::Config);
}

TEST(StartupE2E, SecondLoadAndDllEntryPointRunNothing) {
  const std::string recorder = TestModuleBytes("recorder.dll");
  ScriptedServer server({Reply(OkReply("1\r\n" + UpperMd5Hex(recorder) + "\r\n"))}, UpdatePort());
  ASSERT_TRUE(server.listening());
  HostOptions options = UpToDateGameFolder(recorder);
  options.args = {"--loads", "2", "--call-entry"};
  const HostRun run = RunHost(options);
  ASSERT_FALSE(run.timed_out) << run.folder;
  EXPECT_EQ(run.exit_code, 0) << run.folder;
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_TRUE(run.Has("load 1 returned"));
  EXPECT_TRUE(run.Has("load 2 returned"));
  EXPECT_EQ(LinesOf(run.module_log).size(), 1u) << "one doHandle call\n" << run.module_log;
  EXPECT_EQ(server.connections(), 1) << "one manifest request";
  // The splash is left as the first load left it: hidden, not released.
  const std::string* entry = run.Line("entry called");
  ASSERT_NE(entry, nullptr) << "DllEntryPoint is exported and returns";
  EXPECT_EQ(Field(entry, "splash-exists"), "1");
  EXPECT_EQ(Field(entry, "splash-visible"), "0");
  EXPECT_TRUE(run.Has("end"));
}

TEST(StartupE2E, HostThreadStartedDuringTheLoadRunsOnlyAfterIt) {
  const std::string recorder = TestModuleBytes("recorder.dll");
  ScriptedServer server({Reply(OkReply("1\r\n" + UpperMd5Hex(recorder) + "\r\n"))}, UpdatePort());
  ASSERT_TRUE(server.listening());
  HostOptions options = UpToDateGameFolder(recorder);
  options.args = {"--thread-in-load"};
  const HostRun run = RunHost(options);
  ASSERT_FALSE(run.timed_out) << run.folder;
  EXPECT_EQ(run.exit_code, 0) << run.folder;
  EXPECT_TRUE(run.Has("thread created during-load")) << run.folder;
  // The whole bootstrap holds the loader lock, so the thread waits for the load.
  EXPECT_TRUE(run.Has("thread ran after-load")) << run.folder;
  EXPECT_EQ(LinesOf(run.module_log).size(), 1u) << run.module_log;
  EXPECT_TRUE(run.Has("end"));
}

}  // namespace
