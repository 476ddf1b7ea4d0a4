// The operator's whole path with real parts: `qstave` writes qs_sys.ini and
// publishes a tree, nginx serves it (and php -S runs the reference
// npgmup.php), the real DLL under Wine updates its module and starts it, and
// `qstave probe` against the same server reports what the DLL did.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "messages/fatal_messages.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/server_process.h"

// QSTAVE_TOOL: the qstave program. QSTAVE_SERVER_KIT_DIR: tools/server.

namespace {

namespace fs = std::filesystem;

const char kIdentifier[] = "real player";
// The recorder's log of payload "server=127.0.0.1", "motd=hi" with its NUL.
const char kPayloadHex[] = "7365727665723D3132372E302E302E310D0A6D6F74643D68690D0A00";

// A folder of the test's own for the tree, the server's state and the
// probe's game folder; removed at the end.
class Workspace {
 public:
  Workspace() {
    std::random_device seed;
    root_ = fs::temp_directory_path() / ("qstave-e2e-servers-" + std::to_string(seed()));
    fs::create_directories(root_);
  }
  ~Workspace() {
    std::error_code ignored;
    if (!testing::Test::HasFailure()) fs::remove_all(root_, ignored);
  }
  std::string Path(const std::string& name) const { return (root_ / name).string(); }

 private:
  fs::path root_;
};

struct ToolRun {
  int exit_code = -1;
  std::string output;  // standard output and error together
};

ToolRun Qstave(const std::string& args) {
  ToolRun run;
  run.output = CommandOutput(std::string(QSTAVE_TOOL) + " " + args + " 2>&1", &run.exit_code);
  return run;
}

std::string LastLine(const std::string& text) {
  const std::vector<std::string> lines = LinesOf(text);
  return lines.empty() ? "" : lines.back();
}

size_t CountLines(const std::string& text) { return LinesOf(text).size(); }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  return hex;
}

class RealServersE2E : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram("nginx").empty() || FindProgram("php").empty()) {
      GTEST_SKIP() << "nginx and php are installed by scripts/setup";
    }
    module_path_ = TheWin32Build().test_modules + "/recorder.dll";
    const ToolRun ini = Qstave("ini '" + std::string(kIdentifier) + "' -o " + work_.Path("qs_sys.ini"));
    ASSERT_EQ(ini.exit_code, 0) << ini.output;
    config_ = FileBytes(work_.Path("qs_sys.ini"));
    const ToolRun publish = Qstave("publish --module " + module_path_ +
                                   " --handoff 2A --line server=127.0.0.1 --line motd=hi -o " +
                                   work_.Path("site"));
    ASSERT_EQ(publish.exit_code, 0) << publish.output;
  }

  // A start of the real DLL in a game folder with the tool's qs_sys.ini and,
  // when `module` is not empty, that module already in its store.
  HostRun Start(const std::string& module) {
    HostOptions options = module.empty() ? HostOptions() : UpToDateGameFolder(module);
    options.files["qs_sys.ini"] = config_;
    return RunHost(options);
  }

  // A game folder for the probe holding the tool's qs_sys.ini and the module.
  std::string ProbeGameFolder() {
    const std::string game = work_.Path("game");
    fs::create_directories(game + "/Brimstave");
    fs::copy_file(work_.Path("qs_sys.ini"), game + "/qs_sys.ini", fs::copy_options::overwrite_existing);
    fs::copy_file(module_path_, game + "/Brimstave/qStave.des", fs::copy_options::overwrite_existing);
    return game;
  }

  // The probe of the players' own library, as the README runs it.
  std::string ProbeArgs() const { return "probe --dll " + TheWin32Build().dll; }

  Workspace work_;
  std::string module_path_;
  std::string config_;
  ServerProcess server_;
};

TEST_F(RealServersE2E, NginxServesAPublishedTreeToTheLibraryAndTheProbeAgrees) {
  const std::string state = work_.Path("nginx");
  ASSERT_EQ(StartNginxSite(&server_, QSTAVE_SERVER_KIT_DIR, work_.Path("site"), state, UpdatePort()),
            UpdatePort())
      << FileBytes(state + ".log");
  const std::string recorder = TestModuleBytes("recorder.dll");

  {
    SCOPED_TRACE("first start: the module is downloaded, written and started");
    const ModuleCall call = ExpectStarted(Start(""));
    EXPECT_EQ(call.handoff, "42");
    EXPECT_EQ(call.payload_hex, kPayloadHex);
    const std::string log = FileBytes(state + "/access.log");
    ASSERT_EQ(CountLines(log), 2u) << log;
    EXPECT_NE(LinesOf(log)[0].find("GET /l2/stave/npgmup.php?cmVhbCBwbGF5ZXI=&client HTTP/1.1 -> 200"),
              std::string::npos) << log;
    EXPECT_NE(LinesOf(log)[1].find("GET /l2/stave/rxm/qStave.des HTTP/1.0 -> 200, " +
                                   std::to_string(recorder.size()) + " body bytes"),
              std::string::npos) << log;
  }
  {
    SCOPED_TRACE("second start: the module is up to date");
    const ModuleCall call = ExpectStarted(Start(recorder));
    EXPECT_EQ(call.payload_hex, kPayloadHex);
    EXPECT_EQ(CountLines(FileBytes(state + "/access.log")), 3u) << "no second download";
  }
  {
    SCOPED_TRACE("the probe sees what the two starts saw");
    // The Linux tool cannot load the module, and says so instead of success.
    const std::string not_loaded =
        "warning: not loaded: the module's own start-up (DllMain) is untried: this qstave runs on "
        "Linux, which cannot load a Windows module; the rest of the start succeeds: ";
    ToolRun probe = Qstave(ProbeArgs() + " --ini " + work_.Path("qs_sys.ini"));
    EXPECT_EQ(probe.exit_code, 2) << probe.output;
    EXPECT_EQ(LastLine(probe.output),
              not_loaded + "doHandle(0x2A) with 2 payload lines; the module is downloaded (" +
                  std::to_string(recorder.size()) + " bytes)")
        << probe.output;
    probe = Qstave(ProbeArgs() + " --game " + ProbeGameFolder());
    EXPECT_EQ(probe.exit_code, 2) << probe.output;
    EXPECT_EQ(LastLine(probe.output).rfind(not_loaded + "doHandle(0x2A) with 2 payload lines; the module in ", 0), 0u)
        << probe.output;
  }
  {
    SCOPED_TRACE("the server gone: the library and the probe both name message 3");
    server_.Stop();
    ExpectFatalEnd(Start(recorder), FatalMessage::Http);
    const ToolRun probe = Qstave(ProbeArgs() + " --game " + ProbeGameFolder());
    EXPECT_EQ(probe.exit_code, 1);
    EXPECT_EQ(LastLine(probe.output).rfind("message 3: ", 0), 0u) << probe.output;
  }
}

TEST_F(RealServersE2E, ThePhpReferenceScriptServesPlainAndScrambledManifests) {
  // The script answers the manifest request in place of the static file; the
  // published manifest becomes its data.
  const std::string stave = work_.Path("site/l2/stave");
  fs::rename(stave + "/npgmup.php", work_.Path("npgmup.manifest"));
  fs::copy_file(QSTAVE_SERVER_KIT_DIR "/npgmup.php", stave + "/npgmup.php");
  fs::create_directories(work_.Path("clients"));
  // Per-client lines are appended for this player: the hex of its identifier.
  WriteFile(work_.Path("clients/" + Hex(kIdentifier) + ".add"), "vip=1\r\n");

  const std::string log = work_.Path("php.log");
  for (const bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled ? "scrambled" : "plain");
    // A fresh server for each setting: PHP may keep a compiled script for a
    // few seconds after it changes.
    server_.Stop();
    WriteFile(stave + "/npgmup.config.php",
              "<?php\n$published_manifest = '" + work_.Path("npgmup.manifest") + "';\n$client_dir = '" +
                  work_.Path("clients") + "';\n$scramble = " + (scrambled ? "true" : "false") + ";\n");
    ASSERT_EQ(StartPhpServer(&server_, work_.Path("site"), log, UpdatePort()), UpdatePort()) << FileBytes(log);
    const ModuleCall call = ExpectStarted(Start(""));
    EXPECT_EQ(call.handoff, "42");
    // "server=127.0.0.1", "motd=hi", "vip=1".
    EXPECT_EQ(call.payload_hex,
              "7365727665723D3132372E302E302E310D0A6D6F74643D68690D0A7669703D310D0A00");

    // The Linux probe does all but the module's load, and says so.
    const ToolRun probe = Qstave(ProbeArgs() + " --ini " + work_.Path("qs_sys.ini"));
    EXPECT_EQ(probe.exit_code, 2) << probe.output;
    EXPECT_NE(probe.output.find(scrambled ? "scrambled form" : "plain form"), std::string::npos)
        << probe.output;
    const std::string last = LastLine(probe.output);
    EXPECT_EQ(last.rfind("warning: not loaded: ", 0), 0u) << probe.output;
    EXPECT_NE(last.find("the rest of the start succeeds: doHandle(0x2A) with 3 payload lines; "),
              std::string::npos)
        << probe.output;
  }
}

}  // namespace
