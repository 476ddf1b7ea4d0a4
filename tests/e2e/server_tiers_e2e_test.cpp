// The real DLL under Wine against the server kit's production tiers: nginx
// with npgmup.php under PHP-FPM, and the nginx edge cache in front of an
// origin serving a tree that `qstave publish` wrote, with a publish at the
// origin that the next start sees through the edge.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/server/kit_servers.h"
#include "tests/support/server_process.h"
#include "tests/support/test_support.h"

// QSTAVE_TOOL: the qstave program. QSTAVE_SERVER_KIT_DIR: tools/server.

namespace {

namespace fs = std::filesystem;

const char kIdentifier[] = "tier player";
// The recorder's log of payload "server=127.0.0.1", "motd=hi" with its NUL.
const char kPayloadHex[] = "7365727665723D3132372E302E302E310D0A6D6F74643D68690D0A00";

class ServerTiersE2E : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram("nginx").empty() || FindPhpFpm().empty()) {
      GTEST_SKIP() << "nginx and php-fpm are installed by scripts/setup";
    }
    recorder_ = TestModuleBytes("recorder.dll");
    Publish(TheWin32Build().test_modules + "/recorder.dll", "2A");
  }

  // `qstave publish` of `module` into the tree, replacing the one before.
  void Publish(const std::string& module, const std::string& handoff) {
    int exit_code = -1;
    const std::string output =
        CommandOutput(std::string(QSTAVE_TOOL) + " publish --module " + module + " --handoff " + handoff +
                          " --line server=127.0.0.1 --line motd=hi -o " + site_ + " 2>&1",
                      &exit_code);
    ASSERT_EQ(exit_code, 0) << output;
  }

  HostRun Start(const std::string& module) {
    HostOptions options = module.empty() ? HostOptions() : UpToDateGameFolder(module);
    options.files["qs_sys.ini"] = ConfigFor(kIdentifier);
    return RunHost(options);
  }

  ScopedTempDir dir_;
  const std::string site_ = dir_.path() + "/site";
  std::string recorder_;
  ServerProcess origin_;
  ServerProcess edge_;
};

// The script runs outside the tree and reads the tree's own manifest; this
// player has a line of its own.
TEST_F(ServerTiersE2E, NginxWithPhpFpmServesPlainAndScrambledManifestsWithPerClientLines) {
  const std::string data = dir_.path() + "/data";
  fs::create_directories(data + "/clients");
  fs::copy_file(QSTAVE_SERVER_KIT_DIR "/npgmup.php", data + "/npgmup.php");
  std::string hex;
  for (const unsigned char c : std::string(kIdentifier)) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  WriteFileBytes(data + "/clients/" + hex + ".add", "vip=1\r\n");
  for (const bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled ? "scrambled" : "plain");
    origin_.Stop();
    WriteFileBytes(data + "/npgmup.config.php", "<?php\n$published_manifest = '" + site_ +
                                                    "/l2/stave/npgmup.php';\n$client_dir = '" + data +
                                                    "/clients';\n$scramble = " + (scrambled ? "true" : "false") +
                                                    ";\n");
    const std::string state = dir_.path() + (scrambled ? "/scrambled" : "/plain");
    ASSERT_EQ(StartPhpFpmSite(&origin_, QSTAVE_SERVER_KIT_DIR, data + "/npgmup.php", site_, state, UpdatePort()),
              UpdatePort())
        << FileBytes(state + ".log") << FileBytes(state + "/php-fpm.log");
    const ModuleCall call = ExpectStarted(Start(""));
    EXPECT_EQ(call.handoff, "42");
    // "server=127.0.0.1", "motd=hi", "vip=1".
    EXPECT_EQ(call.payload_hex, "7365727665723D3132372E302E302E310D0A6D6F74643D68690D0A7669703D310D0A00");
    const std::string log = FileBytes(state + "/access.log");
    EXPECT_NE(log.find("GET /l2/stave/npgmup.php?dGllciBwbGF5ZXI=&client HTTP/1.1 -> 200"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /l2/stave/rxm/qStave.des HTTP/1.0 -> 200, " + std::to_string(recorder_.size())),
              std::string::npos) << log;
  }
}

TEST_F(ServerTiersE2E, TheLibraryThroughTheEdgeSeesAPublishOnItsNextStart) {
  const std::string origin_state = dir_.path() + "/origin";
  const uint16_t origin_port = StartNginxSite(&origin_, QSTAVE_SERVER_KIT_DIR, site_, origin_state);
  ASSERT_NE(origin_port, 0) << FileBytes(origin_state + ".log");
  const std::string edge_state = dir_.path() + "/edge";
  ASSERT_EQ(StartEdge(&edge_, QSTAVE_SERVER_KIT_DIR, origin_port, false, edge_state, UpdatePort()), UpdatePort())
      << FileBytes(edge_state + ".log");
  const std::string origin_log = origin_state + "/access.log";
  const std::string module_request = "GET /l2/stave/rxm/qStave.des ";
  {
    SCOPED_TRACE("first start: the module comes through the edge");
    const ModuleCall call = ExpectStarted(Start(""));
    EXPECT_EQ(call.handoff, "42");
    EXPECT_EQ(call.payload_hex, kPayloadHex);
    EXPECT_EQ(CountLogLines(origin_log, module_request), 1);
  }
  {
    SCOPED_TRACE("second start: the module is up to date");
    EXPECT_EQ(ExpectStarted(Start(recorder_)).handoff, "42");
  }
  {
    SCOPED_TRACE("a publish at the origin: the next start in the next cache window downloads it");
    // The recorder with bytes after its image: another digest, the same
    // behaviour (the loader maps only the image).
    const std::string module = dir_.path() + "/recorder-2.dll";
    WriteFileBytes(module, recorder_ + std::string(16, '\x5A'));
    Publish(module, "2B");
    WaitForNextCacheWindow();
    const HostRun run = Start(recorder_);
    EXPECT_EQ(ExpectStarted(run).handoff, "43");
    EXPECT_TRUE(FileBytes(run.folder + "/" + kModuleStore) == recorder_ + std::string(16, '\x5A'));
    EXPECT_EQ(CountLogLines(origin_log, module_request), 2);
    const std::string edge_log = FileBytes(edge_state + "/access.log");
    EXPECT_NE(edge_log.find("GET /l2/stave/rxm/qStave.des HTTP/1.0 -> 200, " + std::to_string(recorder_.size() + 16) +
                            " body bytes, cache MISS"),
              std::string::npos) << edge_log;
  }
}

}  // namespace
