// Operator mistakes, each tried twice with the same library, game folder and
// server: once by the real library in the test host under Wine, as a player
// meets it, and once by `qstave probe --dll` as the README tells an operator
// to run it, both as the Linux tool and as qstave.exe under Wine. The probe
// must name the message the player got, and say success only where the
// player's start succeeded.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bootstrap/fail_fatal.h"
#include "config/base64.h"
#include "config/library_record.h"
#include "tests/e2e/e2e_support.h"
#include "tools/scripted_server/scripted_server.h"

// QSTAVE_TOOL: the native qstave. The Windows qstave.exe is the win32 build's.

namespace {

namespace fs = std::filesystem;

// A folder for one probe run, removed when it ends.
struct ProbeFolder {
  fs::path root;
  ProbeFolder() {
    std::random_device seed;
    root = fs::temp_directory_path() / ("qstave-probe-e2e-" + std::to_string(seed()));
    fs::create_directories(root / "game");
  }
  ~ProbeFolder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

std::string WindowsPath(const fs::path& path) {
  std::string out = "Z:" + path.string();
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

struct ProbeRun {
  int exit_code = -1;
  std::string output;
  std::string outcome;  // the last line
};

// Runs `qstave probe --dll` on a game folder laid out from `files`, natively
// or as qstave.exe under Wine, against a fresh server playing `scripts`.
ProbeRun RunProbeTool(bool windows, const std::string& dll,
                      const std::map<std::string, std::string>& files,
                      const std::vector<ServerScript>& scripts, const std::string& extra = "") {
  ProbeFolder folder;
  const fs::path game = folder.root / "game";
  for (const auto& [name, bytes] : files) {
    fs::create_directories((game / name).parent_path());
    std::FILE* out = std::fopen((game / name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  {
    std::FILE* out = std::fopen((folder.root / "qStave.dll").c_str(), "wb");
    std::fwrite(dll.data(), 1, dll.size(), out);
    std::fclose(out);
  }
  std::unique_ptr<ScriptedServer> server;
  if (!scripts.empty()) server = std::make_unique<ScriptedServer>(scripts, UpdatePort());
  const std::string command =
      windows ? "wine " + Quoted(TheWin32Build().dir + "/qstave.exe") + " probe --dll " +
                    Quoted(WindowsPath(folder.root / "qStave.dll")) + " --game " +
                    Quoted(WindowsPath(game)) + extra + " 2>&1"
              : Quoted(QSTAVE_TOOL) + " probe --dll " + Quoted((folder.root / "qStave.dll").string()) +
                    " --game " + Quoted(game.string()) + extra + " 2>&1";
  ProbeRun run;
  run.output = CommandOutput(command, &run.exit_code);
  const std::vector<std::string> lines = LinesOf(run.output);
  for (const std::string& line : lines) {
    for (const char* kind : {"success: ", "warning: ", "message ", "hang: ", "crash: "}) {
      if (line.rfind(kind, 0) == 0) run.outcome = line;
    }
  }
  if (!run.outcome.empty() && run.outcome.back() == '\r') run.outcome.pop_back();
  return run;
}

struct Mistake {
  const char* why;
  std::vector<ServerScript> scripts;  // the manifest's, then the download's; none: no server
  std::string library_host;           // the host in the library's record; "": the build's
  std::map<std::string, std::string> files;  // the game folder
  int message;                // the player's message; 0: the start succeeds
  std::string linux_probe;    // in the Linux probe's outcome line
  std::string windows_probe;  // in qstave.exe's outcome line
  // What the recording module's doHandle gets, in decimal, when the start
  // succeeds; "" for a module that records nothing.
  std::string handoff = "";
};

// The probe's outcome names the player's message, or says success or a
// warning where the player's start succeeds; a probe that could not try a
// part says "warning: not loaded" and never success.
void ExpectOutcomeFor(const Mistake& m, const ProbeRun& run, const std::string& expected, bool windows) {
  SCOPED_TRACE(windows ? "qstave.exe under Wine" : "the Linux qstave");
  EXPECT_NE(run.outcome.find(expected), std::string::npos) << run.output;
  if (expected.rfind("warning: not loaded: ", 0) == 0) {
    EXPECT_EQ(run.outcome.rfind(expected, 0), 0u) << run.output;
    EXPECT_EQ(run.exit_code, 2) << run.output;
  } else if (m.message != 0) {
    EXPECT_EQ(run.outcome.rfind("message " + std::to_string(m.message) + ": ", 0), 0u) << run.output;
    EXPECT_EQ(run.exit_code, 1) << run.output;
  } else {
    EXPECT_TRUE(run.outcome.rfind("success: ", 0) == 0 || run.outcome.rfind("warning: ", 0) == 0)
        << run.output;
    EXPECT_EQ(run.exit_code, run.outcome.rfind("success: ", 0) == 0 ? 0 : 2) << run.output;
  }
}

TEST(OperatorMistakesE2E, TheProbeNamesWhatThePlayerGets) {
  const std::string recorder = TestModuleBytes("recorder.dll");
  const std::string refuse = TestModuleBytes("refuse.dll");
  const std::string fault = TestModuleBytes("fault.dll");
  const std::string runtime_dlls = TestModuleBytes("runtime_dlls.dll");
  ASSERT_FALSE(recorder.empty() || refuse.empty() || fault.empty() || runtime_dlls.empty());
  // The compiler's run-time DLLs, placed where a game folder may hold them.
  const auto runtime_in = [&](const std::string& folder) {
    std::map<std::string, std::string> files = {{"qs_sys.ini", ConfigFor("player")}};
    for (const char* name : {"libstdc++-6.dll", "libgcc_s_dw2-1.dll", "libwinpthread-1.dll"}) {
      files[folder + name] = TestModuleBytes(std::string("runtime/") + name);
      EXPECT_FALSE(files[folder + name].empty()) << name;
    }
    return files;
  };
  const auto serving = [](const std::string& module) {
    return std::vector<ServerScript>{Reply(OkReply("1F\r\n" + UpperMd5Hex(module) + "\r\nline\r\n")),
                                     Reply(OkReply(module))};
  };
  const std::string ini = ConfigFor("player");
  const std::string closed = [] {
    ScriptedServer gone({});
    return "127.0.0.1:" + std::to_string(gone.port());
  }();
  // A second server, on a port of its own, for a library rewritten to name it:
  // the manifest and the download for the player and for each probe.
  std::vector<ServerScript> three_starts;
  for (int i = 0; i < 3; ++i) {
    for (const ServerScript& script : serving(recorder)) three_starts.push_back(script);
  }
  ScriptedServer elsewhere(three_starts);
  const std::string elsewhere_host = "127.0.0.1:" + std::to_string(elsewhere.port());

  const Mistake mistakes[] = {
      {"the library names a host that does not resolve", serving(recorder), "updates.invalid",
       {{"qs_sys.ini", ini}}, 3,
       "no connection for the manifest request: the host name updates.invalid does not resolve",
       "the host name updates.invalid does not resolve"},
      {"the library names a port where nothing listens", serving(recorder), closed, {{"qs_sys.ini", ini}},
       3, "nothing accepts connections there", "nothing accepts connections there"},
      {"the server is stopped", {}, "", {{"qs_sys.ini", ini}}, 3,
       "nothing accepts connections there", "nothing accepts connections there"},
      {"the tree is not where the server looks",
       {Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")}, "", {{"qs_sys.ini", ini}}, 3,
       "status 404 Not Found, not 200: the server has no /l2/stave/npgmup.php",
       "status 404 Not Found, not 200: the server has no /l2/stave/npgmup.php"},
      {"the server redirects to https",
       {Reply("HTTP/1.1 301 Moved Permanently\r\nLocation: https://updates.example.com/l2/stave/"
              "npgmup.php\r\nContent-Length: 0\r\n\r\n")},
       "", {{"qs_sys.ini", ini}}, 3,
       "(a redirect to https://updates.example.com/l2/stave/npgmup.php): the game never follows redirects",
       "the game never follows redirects"},
      {"the module imports the C++ compiler's run-time DLLs", serving(runtime_dlls), "",
       {{"qs_sys.ini", ini}}, 6, "imports libgcc_s_dw2-1.dll, libstdc++-6.dll, which are neither",
       "imports libgcc_s_dw2-1.dll, libstdc++-6.dll, which are neither"},
      {"the run-time DLLs lie beside the module, where the loader does not look", serving(runtime_dlls), "",
       runtime_in("Brimstave/"), 6, "imports libgcc_s_dw2-1.dll, libstdc++-6.dll, which are neither",
       "imports libgcc_s_dw2-1.dll, libstdc++-6.dll, which are neither"},
      {"the game folder ships the run-time DLLs", serving(runtime_dlls), "", runtime_in(""), 0,
       "warning: not loaded: ", "success: doHandle(0x1F) with 1 payload line"},
      {"the module's DllMain returns FALSE", serving(refuse), "", {{"qs_sys.ini", ini}}, 6,
       "warning: not loaded: ", "the loader refuses it (error 1114"},
      {"the module's DllMain writes through a null pointer", serving(fault), "", {{"qs_sys.ini", ini}}, 6,
       "warning: not loaded: ", "the loader refuses it (error "},
      {"the configuration file is plain text, not Base64", serving(recorder), "",
       {{"qs_sys.ini", "player\t\r\n"}}, 1, "the file is not Base64 text",
       "the file is not Base64 text"},
      {"the manifest starts with a byte order mark",
       {Reply(OkReply("\xEF\xBB\xBF" "1F\r\n" + UpperMd5Hex(recorder) + "\r\nline\r\n")),
        Reply(OkReply(recorder))},
       "", {{"qs_sys.ini", ini}}, 0, "warning: the manifest starts with a UTF-8 byte order mark",
       "warning: the manifest starts with a UTF-8 byte order mark", "0"},
      {"a library rewritten to name another server, which works", {}, elsewhere_host,
       {{"qs_sys.ini", ini}}, 0, "warning: not loaded: ", "success: doHandle(0x1F) with 1 payload line",
       "31"},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.why);
    const std::string dll = m.library_host.empty() ? FileBytes(TheWin32Build().dll)
                                                   : LibraryWithHost(FileBytes(TheWin32Build().dll), m.library_host);
    {
      std::unique_ptr<ScriptedServer> server;
      if (!m.scripts.empty()) server = std::make_unique<ScriptedServer>(m.scripts, UpdatePort());
      HostOptions options;
      options.files = m.files;
      options.dll_bytes = dll;
      const HostRun run = RunHost(options);
      if (m.message == 0) {
        if (m.handoff.empty()) {
          // A module that records nothing: the load returned, with no box.
          EXPECT_EQ(run.exit_code, 0) << run.folder;
          EXPECT_TRUE(run.boxes.empty()) << run.folder;
          EXPECT_TRUE(run.Has("load 1 returned")) << run.folder;
        } else {
          EXPECT_EQ(ExpectStarted(run).handoff, m.handoff);
        }
      } else {
        ExpectFatalEnd(run, static_cast<FatalMessage>(m.message));
      }
    }
    ExpectOutcomeFor(m, RunProbeTool(false, dll, m.files, m.scripts), m.linux_probe, false);
    ExpectOutcomeFor(m, RunProbeTool(true, dll, m.files, m.scripts), m.windows_probe, true);
  }
}

// A HOST given beside --dll that is not the library's is said first, and the
// library's host is the one probed.
TEST(OperatorMistakesE2E, AHostThatDiffersFromTheLibrarysIsReportedFirst) {
  const std::string dll = LibraryWithHost(FileBytes(TheWin32Build().dll), "updates.invalid");
  const ProbeRun run = RunProbeTool(false, dll, {{"qs_sys.ini", ConfigFor("player")}}, {},
                                    " 127.0.0.1:" + std::to_string(UpdatePort()));
  const std::vector<std::string> lines = LinesOf(run.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("note: HOST 127.0.0.1:" + std::to_string(UpdatePort()) +
                               " differs from the update host built into ", 0),
            0u)
      << run.output;
  EXPECT_NE(lines[0].find("probing updates.invalid"), std::string::npos) << run.output;
  EXPECT_EQ(run.outcome.rfind("message 3: ", 0), 0u) << run.output;
}

}  // namespace
