// `qstave probe` against the scripted update server: one case for each cause
// a probe can see, with the outcome line and the exit code a player's start
// maps to, and a game folder that is never written.
#include "tools/qstave/probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "config/ascii.h"
#include "config/base64.h"
#include "messages/fatal_messages.h"
#include "module/md5.h"
#include "os/socket.h"
#include "tests/support/sockets_environment.h"
#include "tests/support/test_keys.h"
#include "tests/support/test_support.h"
#include "tools/scripted_server/scripted_server.h"

// QSTAVE_LOADABLE_MODULE: a 32-bit DLL exporting doHandle (the recording test
// module of the win32 build), when one was built.

namespace {

namespace fs = std::filesystem;

std::string LoadableModule() {
#ifdef QSTAVE_LOADABLE_MODULE
  return ReadFileBytes(QSTAVE_LOADABLE_MODULE);
#else
  return "";
#endif
}

// QSTAVE_RUNTIME_DLLS_MODULE: a module that imports libgcc_s_dw2-1.dll and
// libstdc++-6.dll besides system libraries.
std::string RuntimeDllsModule() {
#ifdef QSTAVE_RUNTIME_DLLS_MODULE
  return ReadFileBytes(QSTAVE_RUNTIME_DLLS_MODULE);
#else
  return "";
#endif
}

// A loader whose every load succeeds, for the cases about everything else.
ModuleLoad LoadsFine(const std::string&, const std::string&) { return {ModuleLoad::kLoaded, ""}; }

// Every file below `dir` with its bytes, to see that a probe wrote nothing.
std::string Snapshot(const fs::path& dir) {
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    all += entry.path().generic_string() + (entry.is_regular_file() ? "=" + ReadFileBytes(entry.path().string()) : "/") + "\n";
  }
  return all;
}

struct ProbeCase {
  const char* why;
  std::vector<ServerScript> scripts;  // the manifest's, then the download's; none: nothing listens
  enum { kNoGame, kGameWithModule, kGameWithOtherModule, kStoreIsAFile, kGameWithBadModule,
         kModuleFileIsAFolder } game;
  std::string ini;  // the configuration file; "(none)": missing
  bool needs_module;
  int exit_code;
  std::string outcome;  // the start of the last line
};

TEST(RunProbe, EveryCauseAPlayerCanMeet) {
  const std::string module = LoadableModule();
  const std::string digest = Md5UpperHex(module);
  const std::string manifest = "1F\r\n" + digest + "\r\nmotd\r\n";
  const std::string ini = Base64Encode("player\t");
  const std::string junk = "<html>not a module</html>";
  const ProbeCase cases[] = {
      {"no configuration file", {}, ProbeCase::kNoGame, "(none)", false, 1,
       "message 1: game/qs_sys.ini cannot be opened or read"},
      {"a configuration file without a TAB", {}, ProbeCase::kNoGame, Base64Encode("player"), false,
       1, "message 1: game/qs_sys.ini decodes to bytes without a TAB"},
      {"nothing listening", {}, ProbeCase::kNoGame, ini, false, 1,
       "message 3: no connection for the manifest request: 127.0.0.1:"},
      {"a redirect", {Reply("HTTP/1.1 302 Found\r\nlocation: https://x.example/\r\nContent-Length: 0\r\n\r\n")},
       ProbeCase::kNoGame, ini, false, 1,
       "message 3: the manifest request got status 302 Found, not 200 (a redirect to https://x.example/): "
       "the game never follows redirects"},
      {"status 404", {Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")},
       ProbeCase::kNoGame, ini, false, 1,
       "message 3: the manifest request got status 404 Not Found, not 200: the server has no "
       "/l2/stave/npgmup.php"},
      {"no status line", {Reply("1F\r\nabc\r\n")}, ProbeCase::kNoGame, ini, false, 1,
       "message 3: the manifest request reply has no HTTP status line"},
      {"one line", {Reply(OkReply("1F\r\n"))}, ProbeCase::kNoGame, ini, false, 1,
       "message 2: the manifest has 1 line"},
      {"empty first line", {Reply(OkReply("\r\nabc\r\n"))}, ProbeCase::kNoGame, ini, false, 1,
       "message 3: the manifest's first line, the handoff value, is empty"},
      {"empty second line", {Reply(OkReply("1F\r\n\r\nx"))}, ProbeCase::kNoGame, ini, false, 1,
       "message 3: the manifest's second line, the module digest, is empty"},
      {"Brimstave is a file", {Reply(OkReply(manifest))}, ProbeCase::kStoreIsAFile, ini, false, 1,
       "message 4: "},
      {"no declared size when an update is needed", {Reply("HTTP/1.1 200 OK\r\n\r\n" + manifest)},
       ProbeCase::kNoGame, ini, false, 1,
       "message 5: the manifest reply declares no Content-Length, so every update fails"},
      {"a folder in the module file's place, no declared size", {Reply("HTTP/1.1 200 OK\r\n\r\n" + manifest)},
       ProbeCase::kModuleFileIsAFolder, ini, false, 1, "message 5: "},
      {"a folder in the module file's place", {Reply(OkReply(manifest))},
       ProbeCase::kModuleFileIsAFolder, ini, false, 1,
       "message 6: " + (fs::path("game") / "Brimstave" / "qStave.des").string() +
           " is a folder, so the update cannot write the module"},
      {"a download cut short",
       {Reply(OkReply(manifest)),
        {ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nMZ"), Close()}},
       ProbeCase::kNoGame, ini, false, 1, "message 6: the module download was cut short after 0 bytes"},
      {"a download that is no module", {Reply(OkReply(manifest)), Reply(OkReply(junk))}, ProbeCase::kNoGame,
       ini, false, 1, "message 6: the downloaded module is not loadable: "},
      {"a download answered 404",
       {Reply(OkReply(manifest)), Reply("HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\n404")},
       ProbeCase::kNoGame, ini, false, 1,
       "message 6: the module download got status 404 Not Found, not 200: the server has no "
       "/l2/stave/rxm/qStave.des; publish the tree"},
      {"a module in the game folder that matches but does not load",
       {Reply(OkReply("1F\r\n" + Md5UpperHex(junk) + "\r\n"))}, ProbeCase::kGameWithBadModule, ini, false, 1,
       "message 6: the module in game matches the manifest but is not loadable: "},
      {"success with a download", {Reply(OkReply(manifest)), Reply(OkReply(module))}, ProbeCase::kNoGame,
       ini, true, 0, "success: doHandle(0x1F) with 1 payload line; the module is downloaded ("},
      {"success with an up-to-date module", {Reply(OkReply(manifest))}, ProbeCase::kGameWithModule, ini,
       true, 0, "success: doHandle(0x1F) with 1 payload line; the module in game is up to date"},
      {"a stale module in the game folder is replaced", {Reply(OkReply(manifest)), Reply(OkReply(module))},
       ProbeCase::kGameWithOtherModule, ini, true, 0,
       "success: doHandle(0x1F) with 1 payload line; the module is downloaded"},
      {"a module whose MD5 never matches",
       {Reply(OkReply("1F\r\n" + std::string(32, '0') + "\r\n")), Reply(OkReply(module))},
       ProbeCase::kNoGame, ini, true, 2,
       "warning: the downloaded module's MD5 differs from the manifest: players download it on "
       "every start"},
  };
  uint16_t closed_port;
  {
    ScriptedServer gone({});
    closed_port = gone.port();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.needs_module && module.empty()) {
      std::cout << "skipped without a 32-bit test module: " << c.why << "\n";
      continue;
    }
    ScopedTempDir dir;
    ProbeOptions options;
    fs::create_directory("game");
    if (c.ini != "(none)") WriteFileBytes("game/qs_sys.ini", c.ini);
    switch (c.game) {
      case ProbeCase::kNoGame:
        break;
      case ProbeCase::kGameWithModule:
      case ProbeCase::kGameWithOtherModule:
      case ProbeCase::kGameWithBadModule:
        fs::create_directory("game/Brimstave");
        WriteFileBytes("game/Brimstave/qStave.des", c.game == ProbeCase::kGameWithModule ? module
                                                    : c.game == ProbeCase::kGameWithBadModule
                                                        ? junk
                                                        : "an older module");
        break;
      case ProbeCase::kStoreIsAFile:
        WriteFileBytes("game/Brimstave", "a file");
        break;
      case ProbeCase::kModuleFileIsAFolder:
        fs::create_directories("game/Brimstave/qStave.des");
        break;
    }
    options.game_dir = c.game == ProbeCase::kNoGame ? "" : "game";
    options.ini_path = "game/qs_sys.ini";
    ScriptedServer server(c.scripts);
    options.host = "127.0.0.1:" + std::to_string(c.scripts.empty() ? closed_port : server.port());
    const std::string before = Snapshot("game");
    options.load_module = LoadsFine;

    std::ostringstream out;
    const ProbeResult result = RunProbe(options, out);
    EXPECT_EQ(result.outcome.rfind(c.outcome, 0), 0u) << result.outcome << "\n" << out.str();
    EXPECT_EQ(result.exit_code, c.exit_code) << result.outcome;
    EXPECT_EQ(Snapshot("game"), before) << "the probe wrote into the game folder";
    if (c.exit_code == 1) {
      // The box its player sees, in Russian and in English, before the outcome.
      const auto message = static_cast<FatalMessage>(c.outcome[8] - '0');
      std::string russian = TextsOf(message).utf8;
      const size_t line_break = russian.find("\r\n");  // message 3's, shown as " / "
      if (line_break != std::string::npos) russian.replace(line_break, 2, " / ");
      EXPECT_NE(out.str().find("a player sees: " + std::string(kFatalCaption.utf8) + ": " + russian + "\n"),
                std::string::npos) << out.str();
      EXPECT_NE(out.str().find(std::string("  in English: ") + kFatalCaption.english), std::string::npos);
    }
  }
}

// Signatures are reported always; with a key, a module a keyed library would
// refuse is the message 6 its player gets.
TEST(RunProbe, SignaturesAreReportedAndWithAKeyChecked) {
  const std::string module = LoadableModule();
  if (module.empty()) GTEST_SKIP() << "no 32-bit test module was built";
  const std::string signed_module = SignedForTest(module, 1, "1F", {}, 4);
  const std::string other_key = SignedForTest(module, 2);
  const std::string other_handoff = SignedForTest(module, 1, "20");
  const std::string older = SignedForTest(module + "older", 1, "1F", {}, 3);
  const std::string key = ModuleKeyHex(TestPublicKey(1));
  const struct {
    const char* why;
    std::string served;  // the manifest names its MD5
    std::string game;    // the game folder's module; "" for none
    bool with_key;
    std::string report;  // a line of the report
    int exit_code;
    std::string outcome;
  } cases[] = {
      {"no key, signed download", signed_module, "", false,
       "signature: present, not checked (no key: give --key)\n", 0, "success: "},
      {"no key, unsigned download", module, "", false, "signature: none\n", 0, "success: "},
      {"signed download", signed_module, "", true,
       "signature: present, verifies with key " + key + ", sequence 4\n", 0, "success: "},
      {"download signed for another handoff value", other_handoff, "", true,
       "signature: present, verifies with key " + key, 1,
       "message 6: the downloaded module was signed for another handoff value"},
      {"download older than the game folder's module", older, signed_module, true,
       "signature: present, verifies with key " + key + ", sequence 3\n", 1,
       "message 6: the downloaded module is sequence 3, older than the module in the game folder "
       "(sequence 4"},
      {"unsigned download", module, "", true, "signature: none, so nothing verifies with key " + key,
       1, "message 6: the downloaded module carries no signature with key " + key},
      {"download signed with another key", other_key, "", true,
       "signature: present, does not verify with key " + key, 1,
       "message 6: the downloaded module has a signature that does not verify with key " + key},
      {"signed game module up to date", signed_module, signed_module, true,
       "signature: present, verifies with key " + key, 0, "success: "},
      {"unsigned game module up to date", module, module, true, "signature: none", 1,
       "message 6: the module in game matches the manifest but carries no signature with key " + key},
      {"stale unsigned game module, signed download", signed_module, module, true,
       "signature: none, so nothing verifies", 0, "success: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedTempDir dir;
    fs::create_directories("game/Brimstave");
    WriteFileBytes("game/qs_sys.ini", Base64Encode("player\t"));
    if (!c.game.empty()) WriteFileBytes("game/Brimstave/qStave.des", c.game);
    ScriptedServer server({Reply(OkReply("1F\r\n" + Md5UpperHex(c.served) + "\r\n")), Reply(OkReply(c.served))});
    ProbeOptions options;
    options.host = "127.0.0.1:" + std::to_string(server.port());
    options.ini_path = "game/qs_sys.ini";
    options.game_dir = c.game.empty() ? "" : "game";
    if (c.with_key) options.key = TestPublicKey(1);
    options.load_module = LoadsFine;
    std::ostringstream out;
    const ProbeResult result = RunProbe(options, out);
    EXPECT_NE(out.str().find(c.report), std::string::npos) << out.str();
    EXPECT_EQ(result.exit_code, c.exit_code) << result.outcome;
    EXPECT_EQ(result.outcome.rfind(c.outcome, 0), 0u) << result.outcome;
  }
}

// The key of a library with the signature check that was never given one:
// its players' starts end with message 6 before anything is sent, and so
// does the probe's.
TEST(RunProbe, AnAllZeroKeyEndsWithMessageSixBeforeAnyRequest) {
  ScopedTempDir dir;
  WriteFileBytes("qs_sys.ini", Base64Encode("player\t"));
  ScriptedServer server({Reply(OkReply("1F\r\n0123456789ABCDEF0123456789ABCDEF\r\n"))});
  ProbeOptions options;
  options.host = "127.0.0.1:" + std::to_string(server.port());
  options.ini_path = "qs_sys.ini";
  options.key = ModuleKey{};
  options.load_module = LoadsFine;
  std::ostringstream out;
  const ProbeResult result = RunProbe(options, out);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.outcome.rfind("message 6: the library has the signature check but no module key", 0), 0u)
      << result.outcome;
  EXPECT_NE(result.outcome.find("qstave brand"), std::string::npos) << result.outcome;
  EXPECT_EQ(out.str().find("GET "), std::string::npos) << out.str();
  EXPECT_EQ(server.connections(), 0);
}

TEST(RunProbe, ReportsTheRequestTheManifestAndTheProgress) {
  const std::string module = LoadableModule();
  if (module.empty()) GTEST_SKIP() << "no 32-bit test module was built";
  ScopedTempDir dir;
  WriteFileBytes("qs_sys.ini", Base64Encode("abc\t"));
  ScriptedServer server({Reply(OkReply("1f\r\n" + Md5UpperHex(module) + "\r\n \tx\xFF\r\n")),
                         Reply(OkReply(module))});
  ProbeOptions options;
  options.host = "127.0.0.1:" + std::to_string(server.port());
  options.ini_path = "qs_sys.ini";
  options.load_module = LoadsFine;
  std::ostringstream out;
  uint64_t last_progress = 0;
  const ProbeResult result = RunProbe(options, out, [&](uint64_t n) { last_progress = n; });
  EXPECT_EQ(result.exit_code, 0) << out.str();
  const std::string report = out.str();
  for (const std::string& expected : std::vector<std::string>{
           "> GET /l2/stave/npgmup.php?YWJj&client HTTP/1.1\n", "> User-Agent: RXM/1.0 Version/1.0\n",
        "< HTTP/1.1 200 OK\n", "handoff value: \"1f\" = 31 (0x1F)\n",
        "module digest: \"" + LowerCaseAscii(Md5UpperHex(module)) + "\"\n",
        "  1: \" \\x09x\\xFF\"\n", "> GET /l2/stave/rxm/qStave.des HTTP/1.0\n"}) {
    EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
  }
  EXPECT_GT(last_progress, module.size());
}

// What loading the module showed decides the outcome; a probe that could not
// load it never says success, and a module whose own start-up stops the game
// is said to hang or crash.
TEST(RunProbe, TheLoadOfTheModuleDecidesTheOutcome) {
  const std::string module = LoadableModule();
  if (module.empty()) GTEST_SKIP() << "no 32-bit test module was built";
  const struct {
    const char* why;
    ModuleLoad load;  // kNotTried with "(none)": no loader at all
    std::string digest;  // the manifest's; "" for the module's own
    int exit_code;
    std::string outcome;
  } cases[] = {
      {"no loader", {ModuleLoad::kNotTried, "(none)"}, "", 2,
       "warning: not loaded: this probe cannot load a Windows module, so the module's own start-up "
       "(DllMain) is untried; 'qstave.exe probe' on Windows loads it; the rest of the start "
       "succeeds: doHandle(0x1F) with 1 payload line; the module is downloaded ("},
      {"a loader that cannot try", {ModuleLoad::kNotTried, "this system cannot"}, "", 2,
       "warning: not loaded: the module's own start-up (DllMain) is untried: this system cannot; "
       "the rest of the start succeeds: doHandle(0x1F)"},
      {"no process to load it in", {ModuleLoad::kNoChild, "cannot start a process"}, "", 2,
       "warning: not loaded: the module's own start-up (DllMain) is untried: cannot start a process"},
      {"another warning comes first", {ModuleLoad::kNotTried, "x"}, std::string(32, '0'), 2,
       "warning: the downloaded module's MD5 differs from the manifest"},
      {"loaded", {ModuleLoad::kLoaded, ""}, "", 0, "success: doHandle(0x1F) with 1 payload line"},
      {"refused", {ModuleLoad::kRefused, "error 1114: DLL initialization failed."}, "", 1,
       "message 6: the downloaded module does not load: the loader refuses it (error 1114: DLL "
       "initialization failed.)"},
      {"no doHandle once loaded", {ModuleLoad::kNoEntryPoint, ""}, "", 1,
       "message 6: the downloaded module loads, but GetProcAddress finds no doHandle in it"},
      {"hangs", {ModuleLoad::kHung, "the load did not return within 60 s"}, "", 1,
       "hang: the downloaded module does not finish loading (the load did not return within 60 s)"},
      {"crashes", {ModuleLoad::kCrashed, "the process ended with exception 0xC0000005"}, "", 1,
       "crash: loading the downloaded module ends the process (the process ended with exception "
       "0xC0000005)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedTempDir dir;
    WriteFileBytes("qs_sys.ini", Base64Encode("player\t"));
    const std::string digest = c.digest.empty() ? Md5UpperHex(module) : c.digest;
    ScriptedServer server({Reply(OkReply("1F\r\n" + digest + "\r\nmotd\r\n")), Reply(OkReply(module))});
    ProbeOptions options;
    options.host = "127.0.0.1:" + std::to_string(server.port());
    options.ini_path = "qs_sys.ini";
    std::string loaded;
    if (c.load.detail != "(none)") {
      options.load_module = [&](const std::string& bytes, const std::string&) {
        loaded = bytes;
        return c.load;
      };
    }
    std::ostringstream out;
    const ProbeResult result = RunProbe(options, out);
    EXPECT_EQ(result.outcome.rfind(c.outcome, 0), 0u) << result.outcome << "\n" << out.str();
    EXPECT_EQ(result.exit_code, c.exit_code) << result.outcome;
    if (options.load_module) {
      EXPECT_EQ(loaded, module) << "the loader gets the module's bytes";
    }
  }
}

// An import that is neither a Windows system library nor in the game folder
// is the message 6 a player gets, named; in the game folder (in any letter
// case, as Windows matches names) it is found, and the load is tried with the
// game folder.
TEST(RunProbe, ImportsMustBeSystemLibrariesOrInTheGameFolder) {
  const std::string module = RuntimeDllsModule();
  if (module.empty()) GTEST_SKIP() << "no module importing run-time DLLs was built";
  const struct {
    const char* why;
    bool game;
    std::vector<std::string> shipped;  // files in the game folder
    int exit_code;
    std::string outcome;
  } cases[] = {
      {"no game folder", false, {}, 1,
       "message 6: the downloaded module imports libgcc_s_dw2-1.dll, libstdc++-6.dll, which are "
       "neither a Windows system library nor in the game folder (no --game given), so the loader "
       "refuses it: ship them in the game folder"},
      {"a game folder with one of them", true, {"libgcc_s_dw2-1.dll"}, 1,
       "message 6: the downloaded module imports libstdc++-6.dll, which is neither a Windows system "
       "library nor in the game folder game, so the loader refuses it: ship it"},
      {"a game folder with both, in other letter case", true, {"LIBGCC_S_DW2-1.DLL", "LibStdC++-6.dll"}, 0,
       "success: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedTempDir dir;
    fs::create_directory("game");
    WriteFileBytes("game/qs_sys.ini", Base64Encode("player\t"));
    for (const std::string& name : c.shipped) WriteFileBytes("game/" + name, "a library");
    ScriptedServer server({Reply(OkReply("1F\r\n" + Md5UpperHex(module) + "\r\n")), Reply(OkReply(module))});
    ProbeOptions options;
    options.host = "127.0.0.1:" + std::to_string(server.port());
    options.ini_path = "game/qs_sys.ini";
    options.game_dir = c.game ? "game" : "";
    std::string load_dir = "(not loaded)";
    options.load_module = [&](const std::string&, const std::string& game_dir) {
      load_dir = game_dir;
      return ModuleLoad{ModuleLoad::kLoaded, ""};
    };
    std::ostringstream out;
    const ProbeResult result = RunProbe(options, out);
    EXPECT_EQ(result.outcome.rfind(c.outcome, 0), 0u) << result.outcome << "\n" << out.str();
    EXPECT_EQ(result.exit_code, c.exit_code) << result.outcome;
    EXPECT_EQ(load_dir, c.exit_code == 0 ? "game" : "(not loaded)");
  }
}

}  // namespace
