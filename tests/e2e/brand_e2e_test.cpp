// `qstave brand` against the build: a prebuilt library branded with the host
// (and key) a build was configured with is that build's library byte for
// byte, and the two meet the same starts under Wine: the same requests reach
// the server, the same module is called with the same values, the same files
// are left in the game folder. A library with the signature check that was
// never branded loads nothing and asks nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/library_record.h"
#include "messages/fatal_messages.h"
#include "module/module_signature.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"
#include "tools/qstave/key_files.h"
#include "tools/qstave/library_file.h"
#include "tools/scripted_server/scripted_server.h"

// QSTAVE_TOOL: the native qstave. QSTAVE_TEST_KEY: the secret key of the keyed
// tree's public key (QSTAVE_TEST_KEY with .pub for .key beside it).
// QSTAVE_WIN32_KEYED_DLL: the library of the tree configured with that key.
// QSTAVE_WIN32_SIGNATURE_DLL: the library of a tree configured with the
// signature check, no key and the placeholder host, when one was built.

namespace {

namespace fs = std::filesystem;

std::string TheHost() { return "127.0.0.1:" + std::to_string(UpdatePort()); }

std::string TestPublicKeyFile() {
  std::string path = QSTAVE_TEST_KEY;
  return path.substr(0, path.size() - 4) + ".pub";
}

// Runs `qstave brand ARGS`; the test fails when it does not succeed.
void Brand(const std::string& args) {
  int exit_code = -1;
  const std::string out = CommandOutput("'" QSTAVE_TOOL "' brand " + args + " 2>&1", &exit_code);
  EXPECT_EQ(exit_code, 0) << args << ": " << out;
}

// Where two files differ, for a failure's message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return "first at byte " + std::to_string(i);
  }
  return "none";
}

// The library of build/win32 as the plain release library would be branded
// to the build's host: it is first branded to the placeholder host, as the
// release ships it, then from that to the build's host.
// Writes release.dll and branded.dll into the current folder.
std::string PlainBrandedToTheBuildsHost() {
  Brand("--host update.example.net --from '" + TheWin32Build().dll + "' -o release.dll");
  Brand("--host " + TheHost() + " --from release.dll -o branded.dll");
  return FileBytes("branded.dll");
}

TEST(BrandE2E, ABrandedLibraryIsTheBuildOfTheSameHostByteForByte) {
  ScopedTempDir folder;
  const std::string built = FileBytes(TheWin32Build().dll);
  const std::string branded = PlainBrandedToTheBuildsHost();
  EXPECT_TRUE(branded == built) << FirstDifference(branded, built);
  EXPECT_NE(FileBytes("release.dll"), built);
#ifdef QSTAVE_WIN32_SIGNATURE_DLL
  LibraryIdentity release;
  std::string error;
  ASSERT_TRUE(ReadLibraryFile(QSTAVE_WIN32_SIGNATURE_DLL, &release, &error)) << error;
  EXPECT_TRUE(release.signature_code);
  EXPECT_FALSE(release.has_key);
  EXPECT_EQ(release.host, "update.example.net");
  Brand("--host " + TheHost() + " --key '" + TestPublicKeyFile() + "' --from '" QSTAVE_WIN32_SIGNATURE_DLL
        "' -o keyed.dll");
  const std::string keyed_built = FileBytes(QSTAVE_WIN32_KEYED_DLL);
  const std::string keyed_branded = FileBytes("keyed.dll");
  EXPECT_TRUE(keyed_branded == keyed_built) << FirstDifference(keyed_branded, keyed_built);
#else
  GTEST_SKIP() << "no tree with the signature check and no key (QSTAVE_WIN32_SIGNATURE_BUILD_DIR)";
#endif
}

// Every file and folder below the game folder `dir` with its bytes, but the
// library itself, the host's report and the recording module's log (they name
// windows and the game folder, which differ between runs).
std::map<std::string, std::string> GameFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).generic_string();
    if (name == "qStave.dll" || name == "report.txt" || name == "doHandle.log") continue;
    files[name] = entry.is_regular_file() ? FileBytes(entry.path().string()) : "(folder)";
  }
  return files;
}

// What one start showed: the host's exit, the boxes, the module's calls, what
// the server received, and the game folder afterwards.
struct StartSeen {
  int exit_code = -1;
  size_t boxes = 0;
  std::vector<std::string> calls;  // "handoff payload"
  std::vector<std::string> requests;
  std::map<std::string, std::string> files;
  bool module_rewritten = false;
};

StartSeen RunStart(const std::string& dll, const HostOptions& folder,
                   const std::vector<ServerScript>& scripts) {
  ScriptedServer server(scripts, UpdatePort());
  EXPECT_TRUE(server.listening());
  HostOptions options = folder;
  options.dll_bytes = dll;
  const HostRun run = RunHost(options);
  StartSeen seen;
  EXPECT_FALSE(run.timed_out);
  seen.exit_code = run.exit_code;
  seen.boxes = run.boxes.size();
  for (const ModuleCall& call : CallsOf(run)) seen.calls.push_back(call.handoff + " " + call.payload_hex);
  seen.requests = server.Requests();
  seen.files = GameFiles(run.folder);
  struct stat st;
  seen.module_rewritten = stat((run.folder + "/" + kModuleStore).c_str(), &st) == 0 &&
                          st.st_mtime != kPlacedFileTime;
  return seen;
}

// A download into a folder without the module, then a start with the module
// up to date, each with both libraries; each start must call the module.
void ExpectTheSameStarts(const std::string& built, const std::string& branded, const std::string& module) {
  const std::string manifest = "7\r\n" + UpperMd5Hex(module) + "\r\nline\r\n";
  HostOptions empty;
  empty.files["qs_sys.ini"] = ConfigFor("player");
  const struct {
    const char* why;
    HostOptions folder;
    std::vector<ServerScript> scripts;
  } starts[] = {
      {"a download", empty, {Reply(OkReply(manifest)), Reply(OkReply(module))}},
      {"an up-to-date module", UpToDateGameFolder(module), {Reply(OkReply(manifest))}},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.why);
    StartSeen a = RunStart(built, start.folder, start.scripts);
    const StartSeen b = RunStart(branded, start.folder, start.scripts);
    EXPECT_EQ(a.exit_code, 0);
    EXPECT_EQ(a.boxes, 0u);
    EXPECT_EQ(a.calls, std::vector<std::string>{"7 6C696E650D0A00"});
    EXPECT_EQ(a.requests.size(), start.scripts.size());
    EXPECT_EQ(a.files[kModuleStore], module);
    EXPECT_EQ(b.exit_code, a.exit_code);
    EXPECT_EQ(b.boxes, a.boxes);
    EXPECT_EQ(b.calls, a.calls);
    EXPECT_EQ(b.requests, a.requests);
    EXPECT_EQ(b.files, a.files);
    EXPECT_EQ(b.module_rewritten, a.module_rewritten);
  }
}

TEST(BrandE2E, TheBuiltAndTheBrandedLibraryMeetTheSameStarts) {
  ScopedTempDir folder;
  ExpectTheSameStarts(FileBytes(TheWin32Build().dll), PlainBrandedToTheBuildsHost(),
                      TestModuleBytes("recorder.dll"));
#ifdef QSTAVE_WIN32_SIGNATURE_DLL
  Brand("--host " + TheHost() + " --key '" + TestPublicKeyFile() + "' --from '" QSTAVE_WIN32_SIGNATURE_DLL
        "' -o keyed.dll");
  ModuleSecretKey secret;
  std::string error;
  ASSERT_TRUE(ReadSecretKeyFile(QSTAVE_TEST_KEY, &secret, &error)) << error;
  const std::string signed_module =
      SignModule(TestModuleBytes("recorder.dll"), secret, ManifestToSign{"7", {"line"}, 1, false});
  ExpectTheSameStarts(FileBytes(QSTAVE_WIN32_KEYED_DLL), FileBytes("keyed.dll"), signed_module);
#else
  GTEST_SKIP() << "no tree with the signature check and no key (QSTAVE_WIN32_SIGNATURE_BUILD_DIR)";
#endif
}

// The library with the signature check as built without a key, its host set
// to this test's server: every start ends with message 6 before anything is
// sent, and a module in the game folder is neither loaded nor touched.
TEST(BrandE2E, AnUnbrandedLibraryWithTheSignatureCheckLoadsNothingAndAsksNothing) {
#ifdef QSTAVE_WIN32_SIGNATURE_DLL
  const std::string dll = LibraryWithHost(FileBytes(QSTAVE_WIN32_SIGNATURE_DLL), TheHost());
  const std::string module = TestModuleBytes("recorder.dll");
  HostOptions empty;
  empty.files["qs_sys.ini"] = ConfigFor("player");
  for (const HostOptions& start : {empty, UpToDateGameFolder(module)}) {
    ScriptedServer server({Reply(OkReply("7\r\n" + UpperMd5Hex(module) + "\r\n")), Reply(OkReply(module))},
                          UpdatePort());
    ASSERT_TRUE(server.listening());
    HostOptions options = start;
    options.dll_bytes = dll;
    const HostRun run = RunHost(options);
    ExpectFatalEnd(run, FatalMessage::ModuleInit);
    EXPECT_TRUE(run.module_log.empty());
    EXPECT_EQ(server.connections(), 0);
    std::map<std::string, std::string> files = {{"qs_sys.ini", ConfigFor("player")}};
    if (start.files.count(kModuleStore) == 1) {
      files["Brimstave"] = "(folder)";
      files[kModuleStore] = module;
    }
    EXPECT_EQ(GameFiles(run.folder), files) << "the game folder as it was";
  }
#else
  GTEST_SKIP() << "no tree with the signature check and no key (QSTAVE_WIN32_SIGNATURE_BUILD_DIR)";
#endif
}

}  // namespace
