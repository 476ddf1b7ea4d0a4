// The sequence as a whole: which stage outcome ends with which message, what
// the splash window is asked to do and in what order, and the two ways a run
// succeeds.
#include "bootstrap/run_bootstrap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bootstrap/fail_fatal.h"
#include "bootstrap/splash.h"
#include "config/base64.h"
#include "messages/stage_messages.h"
#include "module/md5.h"
#include "os/socket.h"
#include "tests/support/test_keys.h"
#include "tests/support/test_support.h"
#include "tools/scripted_server/scripted_server.h"

// QSTAVE_RECORDING_MODULE: a test module whose doHandle appends
// "call <handoff> <payload hex incl. NUL> ..." to doHandle.log.

namespace {

namespace fs = std::filesystem;

const char kModulePath[] = "Brimstave/qStave.des";

// What the module file holds: "none", its bytes when they are few, else its size.
std::string ModuleFileState() {
  if (!fs::is_regular_file(kModulePath)) return "none";
  const std::string bytes = ReadFileBytes(kModulePath);
  return bytes.size() <= 64 ? bytes : "<" + std::to_string(bytes.size()) + " bytes>";
}

// Records every splash operation, says it on stderr (so a death test sees the
// order, and what the module file held when the window was hidden), and puts
// the close request into the module's log, where it lands before or after the
// module's call.
class SequenceSplash final : public Splash {
 public:
  void PaintNow() override { Log("paint"); }
  void SetStatusText(const std::string& text) override { Log("status:" + text); }
  void HideSplash() override { Log("hide, file: " + ModuleFileState()); }
  void RequestClose() override {
    Log("close");
    FILE* log = std::fopen("doHandle.log", "ab");
    std::fputs("close\n", log);
    std::fclose(log);
  }
  std::vector<std::string> calls;

 private:
  void Log(const std::string& what) {
    calls.push_back(what);
    std::fprintf(stderr, "[%s]\n", what.c_str());
    std::fflush(stderr);
  }
};

// The call lines of doHandle.log cut after the payload field, other lines whole.
std::string ModuleLog() {
  std::string out;
  const std::string log = ReadFileBytes("doHandle.log");
  size_t pos = 0;
  while (pos < log.size()) {
    const size_t end = log.find('\n', pos);
    std::string line = log.substr(pos, end - pos);
    if (line.rfind("call ", 0) == 0) line = line.substr(0, line.find(' ', line.find(' ', 5) + 1));
    out += line + "\n";
    pos = end == std::string::npos ? log.size() : end + 1;
  }
  return out;
}

class RunBootstrapTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(os::StartSockets()); }
  void TearDown() override { os::StopSockets(); }
};

TEST_F(RunBootstrapTest, DownloadsAMissingModuleThenClosesThenCallsIt) {
  const std::string module = ReadFileBytes(QSTAVE_RECORDING_MODULE);
  ASSERT_FALSE(module.empty());
  ScopedTempDir dir;
  WriteFileBytes("qs_sys.ini", Base64Encode("abc\tignored"));
  ScriptedServer server({{ReadRequest(), Send(OkReply("1F\r\n" + Md5UpperHex(module) + "\r\nA\r\n")),
                          Hang(30000)},
                         Reply(OkReply(module))});
  ASSERT_TRUE(server.listening());

  SequenceSplash splash;
  RunBootstrap(splash, server.Url("/l2/stave/"));

  EXPECT_EQ(splash.calls, (std::vector<std::string>{"paint", "status:Loading....",
                                                    "status:Upgrade files..", "close"}));
  EXPECT_EQ(ModuleLog(), "close\ncall 31 410D0A00\n");
  EXPECT_EQ(ReadFileBytes(kModulePath), module);
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].rfind("GET /l2/stave/npgmup.php?YWJj&client HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(requests[1].rfind("GET /l2/stave/rxm/qStave.des HTTP/1.0\r\n", 0), 0u);
}

TEST_F(RunBootstrapTest, LoadsAnUpToDateModuleWithoutDownloading) {
  const std::string module = ReadFileBytes(QSTAVE_RECORDING_MODULE);
  ScopedTempDir dir;
  WriteFileBytes("qs_sys.ini", Base64Encode("\t"));
  fs::create_directory("Brimstave");
  WriteFileBytes(kModulePath, module);
  ScriptedServer server({Reply(OkReply("ff\r\n" + Md5UpperHex(module)))});
  ASSERT_TRUE(server.listening());

  SequenceSplash splash;
  RunBootstrap(splash, server.Url("/l2/stave/"));

  EXPECT_EQ(splash.calls, (std::vector<std::string>{"paint", "status:Loading....", "close"}));
  EXPECT_EQ(ModuleLog(), "close\ncall 255 00\n");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].rfind("GET /l2/stave/npgmup.php?&client HTTP/1.1\r\n", 0), 0u);
}

// With a key, a signed module goes the same way as any module without one:
// downloaded when it is missing, loaded as it is when it is up to date.
TEST_F(RunBootstrapTest, WithAKeyASignedModuleIsDownloadedOrLoadedAsItIs) {
  const std::string module = SignedForTest(ReadFileBytes(QSTAVE_RECORDING_MODULE), 1, "1F", {"A"});
  for (const bool up_to_date : {false, true}) {
    SCOPED_TRACE(up_to_date ? "up to date" : "missing");
    ScopedTempDir dir;
    WriteFileBytes("qs_sys.ini", Base64Encode("abc\t"));
    if (up_to_date) {
      fs::create_directory("Brimstave");
      WriteFileBytes(kModulePath, module);
    }
    ScriptedServer server({Reply(OkReply("1F\r\n" + Md5UpperHex(module) + "\r\nA\r\n")), Reply(OkReply(module))});
    ASSERT_TRUE(server.listening());

    SequenceSplash splash;
    RunBootstrap(splash, server.Url("/l2/stave/"), TestPublicKey(1));

    EXPECT_EQ(splash.calls.size(), up_to_date ? 3u : 4u);
    EXPECT_EQ(ModuleLog(), "close\ncall 31 410D0A00\n");
    EXPECT_EQ(ReadFileBytes(kModulePath), module);
    EXPECT_EQ(server.Requests().size(), up_to_date ? 1u : 2u);
  }
}

#if QSTAVE_DEATH_TESTS

std::string BoxOf(FatalMessage message) {
  return EscapeRegex(std::string(kFatalCaption.utf8) + ": " + TextsOf(message).utf8);
}

// One failure of the sequence: the game folder, the server's one reply, and
// what the run says up to its end.
struct FailureCase {
  const char* why;
  std::string config;  // qs_sys.ini; "(none)": no file
  enum { kNoStore, kStaleModule, kStoreIsAFile, kDirectoryAsModule, kNoEntryModule } store;
  std::string manifest_reply;  // empty: nothing listens
  std::string module_reply;
  std::string splash;  // the splash log before the hide, as a regular expression
  std::string file;    // what the module file holds when the window is hidden
  FatalMessage message;
};

TEST_F(RunBootstrapTest, EachFailureEndsWithItsMessageAfterTheWindowIsHidden) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string config = Base64Encode("abc\t");
  const std::string loading = "\\[paint\\]\n\\[status:Loading\\.\\.\\.\\.\\]\n";
  const std::string upgrade = loading + "\\[status:Upgrade files\\.\\.\\]\n";
  const std::string stale_digest = "1F\r\n0123456789abcdef0123456789abcdef\r\n";
  const FailureCase cases[] = {
      {"no qs_sys.ini", "(none)", FailureCase::kNoStore, "", "", loading, "none",
       FatalMessage::Config},
      {"no TAB in qs_sys.ini", Base64Encode("no tab here"), FailureCase::kNoStore, "", "", loading,
       "none", FatalMessage::Config},
      {"server unreachable", config, FailureCase::kNoStore, "", "", loading, "none",
       FatalMessage::Http},
      {"status 404", config, FailureCase::kNoStore, "HTTP/1.1 404 Not Found\r\n\r\n", "", loading,
       "none", FatalMessage::Http},
      {"one line", config, FailureCase::kNoStore, OkReply("1F\r\n"), "", loading, "none",
       FatalMessage::NoData},
      {"empty digest", config, FailureCase::kNoStore, OkReply("1F\r\n\r\nx"), "", loading, "none",
       FatalMessage::Http},
      {"Brimstave is a plain file", config, FailureCase::kStoreIsAFile, OkReply(stale_digest), "",
       loading, "none", FatalMessage::StoreDirectory},
      {"no declared size: the file is left as it was", config, FailureCase::kStaleModule,
       "HTTP/1.1 200 OK\r\n\r\n" + stale_digest, "", upgrade, "old module",
       FatalMessage::UpdateSize},
      {"a directory in place of the module file", config, FailureCase::kDirectoryAsModule,
       OkReply(stale_digest), "", upgrade, "none", FatalMessage::ModuleInit},
      {"the download is an error page", config, FailureCase::kStaleModule, OkReply(stale_digest),
       "HTTP/1.1 404 Not Found\r\nContent-Length: 12\r\n\r\n<h1>404</h1>", upgrade,
       "<h1>404</h1>", FatalMessage::ModuleInit},
#ifdef QSTAVE_NOHANDLE_MODULE
      {"an up-to-date module without doHandle", config, FailureCase::kNoEntryModule,
       OkReply("1F\r\n" + Md5UpperHex(ReadFileBytes(QSTAVE_NOHANDLE_MODULE))), "", loading,
       "<" + std::to_string(ReadFileBytes(QSTAVE_NOHANDLE_MODULE).size()) + " bytes>",
       FatalMessage::ModuleInit},
#endif
  };
  uint16_t closed_port;
  {
    ScriptedServer gone({});
    closed_port = gone.port();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedTempDir dir;
    if (c.config != "(none)") WriteFileBytes("qs_sys.ini", c.config);
    switch (c.store) {
      case FailureCase::kNoStore:
        break;
      case FailureCase::kStaleModule:
        fs::create_directory("Brimstave");
        WriteFileBytes(kModulePath, "old module");
        break;
      case FailureCase::kStoreIsAFile:
        WriteFileBytes("Brimstave", "not a directory");
        break;
      case FailureCase::kDirectoryAsModule:
        fs::create_directories(kModulePath);
        break;
#ifdef QSTAVE_NOHANDLE_MODULE
      case FailureCase::kNoEntryModule:
        fs::create_directory("Brimstave");
        WriteFileBytes(kModulePath, ReadFileBytes(QSTAVE_NOHANDLE_MODULE));
        break;
#else
      case FailureCase::kNoEntryModule:
        break;
#endif
    }
    ScriptedServer server({Reply(c.manifest_reply), Reply(c.module_reply)});
    const std::string base =
        c.manifest_reply.empty() ? "http://127.0.0.1:" + std::to_string(closed_port) + "/l2/stave/"
                                 : server.Url("/l2/stave/");
    SequenceSplash splash;
    EXPECT_EXIT(RunBootstrap(splash, base), testing::ExitedWithCode(1),
                "^" + c.splash + "\\[hide, file: " + EscapeRegex(c.file) + "\\]\n" +
                    BoxOf(c.message) + "\n$");
    EXPECT_FALSE(fs::exists("doHandle.log"));
  }
}

// A module that is not signed with the key, for this manifest, is never
// loaded, and a download that is not, or is older than the module held, leaves
// the file that was there as it was.
TEST_F(RunBootstrapTest, WithAKeyAModuleNotSignedWithItEndsWithMessageSix) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string recorder = ReadFileBytes(QSTAVE_RECORDING_MODULE);
  const std::string other_key = SignedForTest(recorder, 2);
  const std::string other_handoff = SignedForTest(recorder, 1, "DEADBEEF");
  const std::string newer = SignedForTest(recorder + "newer", 1, "1F", {}, 9);
  const std::string older = SignedForTest(recorder, 1, "1F", {}, 8);
  const std::string loading = "\\[paint\\]\n\\[status:Loading\\.\\.\\.\\.\\]\n";
  const std::string upgrade = loading + "\\[status:Upgrade files\\.\\.\\]\n";
  const struct {
    const char* why;
    std::string file;    // the module file before the run
    std::string served;  // the download's body; the manifest names its MD5
    std::string splash;
  } cases[] = {
      {"an unsigned download", "old module", recorder, upgrade},
      {"a download signed with another key", "old module", other_key, upgrade},
      {"an up-to-date module without a signature", recorder, recorder, loading},
      {"an up-to-date module signed with another key", other_key, other_key, loading},
      {"a download signed for another handoff value", "old module", other_handoff, upgrade},
      {"an up-to-date module signed for another handoff value", other_handoff, other_handoff,
       loading},
      {"a download older than the module held", newer, older, upgrade},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedTempDir dir;
    WriteFileBytes("qs_sys.ini", Base64Encode("abc\t"));
    fs::create_directory("Brimstave");
    WriteFileBytes(kModulePath, c.file);
    ScriptedServer server({Reply(OkReply("1F\r\n" + Md5UpperHex(c.served) + "\r\n")), Reply(OkReply(c.served))});
    ASSERT_TRUE(server.listening());
    SequenceSplash splash;
    const std::string file = c.file.size() <= 64 ? c.file : "<" + std::to_string(c.file.size()) + " bytes>";
    EXPECT_EXIT(RunBootstrap(splash, server.Url("/l2/stave/"), TestPublicKey(1)),
                testing::ExitedWithCode(1),
                "^" + c.splash + "\\[hide, file: " + EscapeRegex(file) + "\\]\n" +
                    BoxOf(FatalMessage::ModuleInit) + "\n$");
    EXPECT_EQ(ReadFileBytes(kModulePath), c.file);
    EXPECT_FALSE(fs::exists("doHandle.log"));
  }
}

// A library with the signature check and no key (all zero: built without one
// and never branded) can verify nothing: it ends with message 6 before it reads
// the configuration file or connects, and leaves the module file as it was.
TEST_F(RunBootstrapTest, WithTheSignatureCheckButNoKeyEndsWithMessageSixBeforeAnyRequest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string recorder = ReadFileBytes(QSTAVE_RECORDING_MODULE);
  for (const bool up_to_date : {true, false}) {
    SCOPED_TRACE(up_to_date ? "a module in the folder" : "no module");
    ScopedTempDir dir;
    WriteFileBytes("qs_sys.ini", Base64Encode("abc\t"));
    if (up_to_date) {
      fs::create_directory("Brimstave");
      WriteFileBytes(kModulePath, recorder);
    }
    ScriptedServer server({Reply(OkReply("1F\r\n" + Md5UpperHex(recorder) + "\r\n")), Reply(OkReply(recorder))});
    ASSERT_TRUE(server.listening());
    SequenceSplash splash;
    EXPECT_EXIT(RunBootstrap(splash, server.Url("/l2/stave/"), ModuleKey{}), testing::ExitedWithCode(1),
                "^\\[paint\\]\n\\[hide, file: " +
                    EscapeRegex(up_to_date ? "<" + std::to_string(recorder.size()) + " bytes>" : "none") +
                    "\\]\n" + BoxOf(kNoModuleKeyMessage) + "\n$");
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(up_to_date ? ReadFileBytes(kModulePath) : "none", up_to_date ? recorder : ModuleFileState());
    EXPECT_FALSE(fs::exists("doHandle.log"));
  }
}

#endif  // QSTAVE_DEATH_TESTS

}  // namespace
