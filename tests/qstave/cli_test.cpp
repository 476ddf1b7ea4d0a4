// The qstave program as an operator runs it: exit codes, the one-line error
// on standard error, help for every command, and nothing half-written when
// the input is bad.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/base64.h"
#include "config/library_record.h"
#include "module/module_signature.h"
#include "tests/support/test_support.h"
#include "tools/module_check/module_check.h"

// QSTAVE_TOOL: the qstave program. QSTAVE_TEST_MODULES: the win32 build's test
// modules, when one was built.

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs qstave (or a copy of it at `program`) with `args` (already quoted for
// the shell) in the current folder.
ToolRun Qstave(const std::string& args, const std::string& program = QSTAVE_TOOL) {
  const int status = std::system((program + " " + args + " >out.txt 2>err.txt").c_str());
  ToolRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFileBytes("out.txt");
  run.err = ReadFileBytes("err.txt");
  fs::remove("out.txt");
  fs::remove("err.txt");
  return run;
}

bool OneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

TEST(QstaveProgram, HelpExplainsEveryCommandAndOption) {
  ScopedTempDir dir;
  const struct { const char* args; std::vector<const char*> mentions; } cases[] = {
      {"--help", {"brand", "ini", "inspect", "keygen", "publish", "probe", "help COMMAND", "--version", "Exit codes"}},
      {"brand --help", {"--host HOST[:PORT]", "--key NAME.pub", "--from LIB", "-o OUT.dll", "Authenticode",
                        "library/keyed/qStave.dll", "Exit codes"}},
      {"inspect --help", {"FILE.dll", "update host", "fingerprint", "Exit code"}},
      {"keygen --help", {"-o NAME", "NAME.key", "NAME.pub", "QSTAVE_MODULE_KEY", "Exit codes"}},
      {"ini --help", {"-o FILE", "--tail TEXT", "--show FILE", "Exit codes"}},
      {"publish --help",
       {"--module FILE", "--handoff VALUE", "--line TEXT", "--scrambled", "--sign NAME.key",
        "--shipped NAME", "-o DIR", "256 MiB", "Exit codes"}},
      {"probe --help",
       {"--dll FILE", "HOST[:PORT]", "--ini FILE", "--game DIR", "--key KEY", "message N",
        "warning: not loaded", "hang: ", "Exit codes"}},
  };
  for (const auto& c : cases) {
    const ToolRun run = Qstave(c.args);
    EXPECT_EQ(run.exit_code, 0) << c.args;
    EXPECT_EQ(run.err, "") << c.args;
    for (const char* word : c.mentions) {
      EXPECT_NE(run.out.find(word), std::string::npos) << c.args << " does not mention " << word;
    }
  }
  for (const char* command : {"brand", "ini", "inspect", "keygen", "publish", "probe"}) {
    const ToolRun help = Qstave(std::string("help ") + command);
    EXPECT_EQ(help.exit_code, 0) << command;
    EXPECT_EQ(help.out, Qstave(std::string(command) + " --help").out) << command;
  }
  const ToolRun version = Qstave("--version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "qstave " QSTAVE_VERSION "\n");
}

TEST(QstaveProgram, AWrongCommandLineExitsWith64) {
  ScopedTempDir dir;
  for (const char* args : {"", "frobnicate", "ini", "ini a b", "publish --module", "publish -o x",
                           "probe", "probe 'bad host'", "probe 'h\r\nX-Injected: 1'", "ini --bogus a",
                           "probe a b", "inspect", "inspect a b", "inspect --bogus x", "brand -o x",
                           "brand --host h", "brand --host h --host i -o x", "brand --host h -o x y"}) {
    const ToolRun run = Qstave(args);
    EXPECT_EQ(run.exit_code, 64) << args;
    EXPECT_EQ(run.err.rfind("qstave: ", 0), 0u) << args << ": " << run.err;
    EXPECT_EQ(SortedEntries(), std::vector<std::string>{}) << args;
  }
}

TEST(QstaveProgram, IniWritesWhatTheLibraryReadsBack) {
  ScopedTempDir dir;
  ToolRun run = Qstave("ini 'player 7' --tail 'x\ty'");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Base64Decode(ReadFileBytes("qs_sys.ini")), "player 7\tx\ty");
  run = Qstave("ini --show qs_sys.ini");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "client identifier: \"player 7\" (8 bytes)\n");

  run = Qstave("ini \"$(printf 'a\\tb')\" -o tab.ini");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(OneLine(run.err)) << run.err;
  EXPECT_FALSE(fs::exists("tab.ini"));
}

TEST(QstaveProgram, BadInputGivesOneLineAndLeavesNothingHalfWritten) {
  ScopedTempDir dir;
  WriteFileBytes("not-base64.ini", "[main]\r\nkey=value\r\n");
  WriteFileBytes("module.txt", "not a module");
  WriteFileBytes("a-file", "x");
  const std::string modules =
#ifdef QSTAVE_TEST_MODULES
      QSTAVE_TEST_MODULES;
#else
      "";
#endif
  struct Case {
    std::string args;
    std::string error;  // the start of the line on standard error
  };
  std::vector<Case> cases = {
      {"ini --show not-base64.ini", "qstave: message 1: not-base64.ini decodes to bytes without a TAB"},
      {"ini --show missing.ini", "qstave: message 1: missing.ini cannot be opened or read"},
      {"publish --module missing.dll --handoff 1 -o site", "qstave: cannot read missing.dll"},
      {"publish --module module.txt --handoff 1 -o site", "qstave: module.txt is refused: "},
      {"probe 127.0.0.1:1 --ini not-base64.ini", "message 1: not-base64.ini decodes"},
      {"probe 127.0.0.1:1 --ini missing.ini", "message 1: missing.ini cannot be opened"},
  };
  if (!modules.empty()) {
    const std::string good = modules + "/recorder.dll";
    cases.push_back({"publish --module " + modules + "/x64.dll --handoff 1 -o site",
                     "qstave: " + modules + "/x64.dll is refused: "});
    cases.push_back({"publish --module " + modules + "/nohandle.dll --handoff 1 -o site",
                     "qstave: " + modules + "/nohandle.dll is refused: "});
    cases.push_back({"publish --module " + good + " --handoff 0x1 -o site",
                     "qstave: the handoff value is not hex: byte 2, 'x'"});
    cases.push_back({"publish --module " + good + " --handoff 1 --line \"$(printf 'a\\rb')\" -o site",
                     "qstave: payload line 1: byte 2 is a CR"});
    cases.push_back({"publish --module " + good + " --handoff 1 -o a-file/site", "qstave: cannot create"});
    cases.push_back({"publish --module " + good + " --handoff 1 -o a-file", "qstave: a-file is not a folder"});
  }
  const std::vector<std::string> before = SortedEntries();
  for (const auto& c : cases) {
    const ToolRun run = Qstave(c.args);
    EXPECT_EQ(run.exit_code, 1) << c.args;
    EXPECT_TRUE(OneLine(run.err)) << c.args << ": " << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.args << ": " << run.err;
    EXPECT_EQ(SortedEntries(), before) << c.args;
    EXPECT_EQ(ReadFileBytes("a-file"), "x");
  }
}

// An operator's round: make a key, publish a signed module, and the tree
// holds the module with a signature that verifies with the .pub file's key
// and a module check that still passes.
TEST(QstaveProgram, KeygenThenPublishSigned) {
#ifndef QSTAVE_TEST_MODULES
  GTEST_SKIP() << "no 32-bit test module was built";
#else
  ScopedTempDir dir;
  const ToolRun keygen = Qstave("keygen -o op");
  ASSERT_EQ(keygen.exit_code, 0) << keygen.err;
  EXPECT_EQ(fs::status("op.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string pub = ReadFileBytes("op.pub");
  ModuleKey key;
  ASSERT_TRUE(ParseModuleKey(pub.substr(0, pub.size() - 1), &key)) << pub;
  EXPECT_NE(keygen.out.find("public key: " + ModuleKeyHex(key)), std::string::npos) << keygen.out;

  const std::string recorder = std::string(QSTAVE_TEST_MODULES) + "/recorder.dll";
  const ToolRun publish = Qstave("publish --module " + recorder + " --handoff 1 --sign op.key -o site");
  ASSERT_EQ(publish.exit_code, 0) << publish.err;
  EXPECT_NE(publish.out.find("signed with key " + ModuleKeyHex(key) + ", sequence 1\n"),
            std::string::npos)
      << publish.out;
  const std::string published = ReadFileBytes("site/l2/stave/rxm/qStave.des");
  EXPECT_EQ(published.substr(0, published.size() - kSignatureTrailerSize), ReadFileBytes(recorder));
  EXPECT_EQ(CheckModuleSignature(published, key), SignatureCheck::kValid);
  EXPECT_TRUE(CheckModuleImage(published).ok) << CheckModuleImage(published).reason;

  const struct { std::string args; int exit_code; std::string error; } refusals[] = {
      {"keygen -o op", 1, "qstave: op.key exists already"},
      {"keygen", 64, "qstave: -o NAME is required"},
      {"publish --module " + recorder + " --handoff 1 --sign op.pub -o site2", 1,
       "qstave: op.pub is a public key (.pub)"},
      {"publish --module site/l2/stave/rxm/qStave.des --handoff 1 --sign op.key -o site2", 1,
       "qstave: the module ends in a signature already"},
      {"probe 127.0.0.1:1 --key 1234", 64, "qstave: 1234 is neither 64 hex digits"},
  };
  for (const auto& c : refusals) {
    const ToolRun run = Qstave(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args;
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << c.args << ": " << run.err;
  }
  EXPECT_FALSE(fs::exists("site2"));

  // The next publish into the tree takes the next sequence; one that would
  // not be above the tree's is refused and leaves the tree as it was.
  const ToolRun again = Qstave("publish --module " + recorder + " --handoff 1 --sign op.key -o site");
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find(", sequence 2\n"), std::string::npos) << again.out;
  const std::string tree = ReadFileBytes("site/l2/stave/rxm/qStave.des");
  const ToolRun same = Qstave("publish --module " + recorder + " --handoff 1 --sign op.key --sequence 2 -o site");
  EXPECT_EQ(same.exit_code, 1);
  EXPECT_NE(same.err.find("--sequence 2 is not above 2"), std::string::npos) << same.err;
  EXPECT_EQ(ReadFileBytes("site/l2/stave/rxm/qStave.des"), tree);
  const ToolRun later = Qstave("publish --module " + recorder + " --handoff 1 --sign op.key --sequence 9 -o site");
  EXPECT_EQ(later.exit_code, 0) << later.err;
  EXPECT_NE(later.out.find(", sequence 9\n"), std::string::npos) << later.out;
  EXPECT_EQ(ReadFileBytes("op.pub"), pub);
#endif
}

// Whatever an operator names (a folder, a device, a pipe, a file of
// hundreds of MiB), gives twice or leaves empty, the tool ends at once with
// exit code 1, or 64 for the command line, and a line saying why; nothing is
// written. Every path written to lies in the test's own folder: the tool may
// run as root, where a rename over a device would replace it.
TEST(QstaveProgram, NoInputEndsInACrashOrAHang) {
  ScopedTempDir dir;
  fs::create_directories("folder");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::ofstream("huge.dll").close();
  fs::resize_file("huge.dll", (uintmax_t{256} << 20) + 1);  // sparse: nothing is written
  WriteFileBytes("qs_sys.ini", Base64Encode("p\t"));
  const std::string module =
#ifdef QSTAVE_TEST_MODULES
      QSTAVE_TEST_MODULES "/recorder.dll";
#else
      "";
#endif
  const std::string publish = "publish --handoff 1 -o site --module ";
  struct Case {
    std::string args;
    int exit_code;
    std::string error;  // in the first line on standard error
    bool needs_module;  // a loadable module is given, so the case reaches its point
  };
  const std::vector<Case> cases = {
      {publish + "folder", 1, "folder is a folder, not a file; --module names", false},
      {publish + "/dev/zero", 1, "/dev/zero is a device, pipe or socket, not a file", false},
      {publish + "/dev/null", 1, "/dev/null is a device, pipe or socket, not a file", false},
      {publish + "fifo", 1, "fifo is a device, pipe or socket", false},
      {publish + "huge.dll", 1, "huge.dll holds 268435457 bytes, more than the 256 MiB allowed", false},
      {publish + "''", 64, "--module needs a value, and it is empty", false},
      {publish + module + " --sign /dev/zero", 1, "/dev/zero is a device, pipe or socket", true},
      {publish + module + " --sign folder", 1, "folder is a folder, not a file; give the NAME.key", true},
      {publish + module + " --handoff 2", 64, "--handoff is given twice ('1' and '2'); give it once", true},
      {publish + module + " -o other", 64, "-o is given twice ('site' and 'other')", true},
      {publish + module + " --scrambled --scrambled", 64, "--scrambled is given twice", true},
      {"publish --handoff '' -o site --module " + module, 64, "--handoff needs a value, and it is empty", true},
      {"publish --handoff 1 -o '' --module " + module, 64, "-o needs a value, and it is empty", true},
      {"probe 127.0.0.1:1 --key folder", 64, "folder is neither 64 hex digits nor a readable .pub file", false},
      {"probe 127.0.0.1:1 --key /dev/zero", 64, "(/dev/zero is a device, pipe or socket, not a file)", false},
      {"probe 127.0.0.1:1 --ini fifo", 1, "fifo is a pipe or socket, not a configuration file", false},
      {"probe 127.0.0.1:1 --ini folder", 1, "message 1", false},
      {"probe 127.0.0.1:1 --ini ''", 64, "--ini needs a value, and it is empty", false},
      {"probe 127.0.0.1:99999", 64, "the port of 127.0.0.1:99999 is not a number from 1 to 65535", false},
      {"probe 127.0.0.1:0", 64, "the port of 127.0.0.1:0 is not a number", false},
      {"probe 127.0.0.1:", 64, "the port of 127.0.0.1: is not a number", false},
      {"probe 127.0.0.1:8o", 64, "the port of 127.0.0.1:8o is not a number", false},
      {"probe :80", 64, ":80 names no host", false},
      {"probe :", 64, ": names no host", false},
      {"probe ::1", 64, "an IPv6 address goes in brackets", false},
      {"probe 127.0.0.1:1 127.0.0.2:1", 64, "give one HOST[:PORT]", false},
      {"ini --show fifo", 1, "fifo is a pipe or socket, not a configuration file", false},
      {"ini --show folder", 1, "message 1: folder cannot be opened or read (it is a folder)", false},
      {"ini --show /dev/zero", 1, "message 1: /dev/zero decodes to bytes without a TAB", false},
      {"ini p -o fifo", 1, "fifo is not a file (a folder or a device)", false},
      {"ini p -o folder", 1, "folder is not a file (a folder or a device)", false},
      {"ini p -o folder/", 1, "folder/ is not a file", false},
      {"ini ''", 1, "the identifier is empty", false},
      {"ini p -o a.ini -o b.ini", 64, "-o is given twice", false},
      {"keygen -o ''", 64, "-o needs a value, and it is empty", false},
      {"keygen -o folder", 64, "folder is a folder; -o NAME starts the two file names", false},
      {"keygen -o op -o op2", 64, "-o is given twice", false},
      {"help nothing", 64, "no command nothing", false},
      {"help ini keygen", 64, "help takes one COMMAND", false},
  };
  const std::vector<std::string> before = SortedEntries();
  for (const Case& c : cases) {
    if (c.needs_module && module.empty()) continue;
    const ToolRun run = Qstave(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args << ": " << run.err;
    const std::string first_line = run.err.substr(0, run.err.find('\n') + 1);
    EXPECT_TRUE(first_line.rfind("qstave: ", 0) == 0 || first_line.rfind("message ", 0) == 0)
        << c.args << ": " << run.err;
    EXPECT_NE(first_line.find(c.error), std::string::npos) << c.args << ": " << run.err;
    if (c.exit_code == 1) {
      EXPECT_TRUE(OneLine(run.err)) << c.args << ": " << run.err;
    }
    EXPECT_EQ(SortedEntries(), before) << c.args;
  }
  EXPECT_TRUE(fs::is_fifo("fifo"));
}

TEST(QstaveProgram, ProbeOfAnUnreachableHostNamesMessageThree) {
  ScopedTempDir dir;
  WriteFileBytes("qs_sys.ini", Base64Encode("p\t"));
  const ToolRun run = Qstave("probe 127.0.0.1:1");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "message 3: no connection for the manifest request: 127.0.0.1:1 resolves, but "
                     "nothing accepts connections there (no web server listening on that port, or a "
                     "firewall); start the server or open the port\n");
  EXPECT_NE(run.out.find("> GET /l2/stave/npgmup.php?cA==&client HTTP/1.1\n"), std::string::npos)
      << run.out;
}

// inspect refuses, with the reason on one line, every file that is not a
// qStave library; probe --dll refuses the same files before it sends anything.
TEST(QstaveProgram, InspectAndProbeDllRefuseWhatIsNoLibrary) {
  ScopedTempDir dir;
  WriteFileBytes("text.dll", "hello");
  WriteFileBytes("qs_sys.ini", Base64Encode("p\t"));
  fs::create_directory("folder.dll");
  std::vector<std::pair<std::string, std::string>> cases = {
      {"missing.dll", "qstave: cannot read missing.dll: "},
      {"folder.dll", "qstave: folder.dll is a folder, not a file"},
      {"text.dll", "qstave: text.dll is not a qStave library: not a Windows library"},
  };
#ifdef QSTAVE_TEST_MODULES
  cases.push_back({QSTAVE_TEST_MODULES "/recorder.dll",
                   "qstave: " QSTAVE_TEST_MODULES "/recorder.dll is not a qStave library: a Windows DLL "
                   "without the identity record (section .qsid) every qStave.dll carries"});
#endif
  for (const auto& [file, error] : cases) {
    for (const std::string& command : {"inspect " + file, "probe --dll " + file}) {
      const ToolRun run = Qstave(command);
      EXPECT_EQ(run.exit_code, 1) << command;
      EXPECT_TRUE(OneLine(run.err)) << command << ": " << run.err;
      EXPECT_EQ(run.err.rfind(error, 0), 0u) << command << ": " << run.err;
      EXPECT_EQ(run.out, "") << command;
    }
  }
}

// inspect prints what the win32 build's library carries, and refuses a copy
// whose record was damaged, naming the damage.
TEST(QstaveProgram, InspectReadsTheLibrarysRecord) {
#ifdef QSTAVE_WIN32_DLL
  ScopedTempDir dir;
  const std::string dll = ReadFileBytes(QSTAVE_WIN32_DLL);
  const ToolRun run = Qstave("inspect " QSTAVE_WIN32_DLL);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const size_t host = run.out.find("update host: ");
  ASSERT_NE(host, std::string::npos) << run.out;
  const std::string name = run.out.substr(host + 13, run.out.find('\n', host) - host - 13);
  EXPECT_NE(run.out.find("base URL: http://" + name + "/l2/stave/\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("version: " QSTAVE_VERSION "\n"), std::string::npos) << run.out;
  // The host stands in the file once: in the record, nowhere else.
  const size_t first = dll.find(name);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(dll.find(name, first + 1), std::string::npos) << "the host is built in elsewhere too";

  const size_t record = dll.find("qStaveID");
  ASSERT_NE(record, std::string::npos);
  const struct { const char* why; size_t at; std::string bytes; std::string error; } damages[] = {
      {"a slash in the host", record + 48, "a/b", "in its record, the update host holds a character"},
      {"a later format", record + 8, "\x07", "its record has format 7"},
      {"no magic", record, "xStaveID", "its record does not start with the magic"},
  };
  for (const auto& d : damages) {
    std::string damaged = dll;
    damaged.replace(d.at, d.bytes.size(), d.bytes);
    WriteFileBytes("damaged.dll", damaged);
    const ToolRun refused = Qstave("inspect damaged.dll");
    EXPECT_EQ(refused.exit_code, 1) << d.why;
    EXPECT_EQ(refused.err.rfind("qstave: damaged.dll is not a usable qStave library: " + d.error, 0), 0u)
        << d.why << ": " << refused.err;
  }
#else
  GTEST_SKIP() << "no win32 build tree given (QSTAVE_WIN32_BUILD_DIR)";
#endif
}

// The win32 build's library with its record's flags set to say it carries the
// signature check: what brand reads to decide whether a key belongs in it.
std::string WithSignatureFlag(std::string dll) {
  const size_t record = dll.find("qStaveID");
  if (record != std::string::npos) dll[record + 12] = '\x01';
  return dll;
}

// The win32 build's library with its optional header's certificate table
// (data directory 4, of a PE32 file) set, as a signing tool leaves it.
std::string WithCertificateTable(std::string dll) {
  const auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(dll[at + i])} << (8 * i);
    return v;
  };
  const size_t entry = u32(0x3C) + 4 + 20 + 96 + 4 * 8;
  const uint32_t fields[2] = {static_cast<uint32_t>(dll.size()), 0x100};  // offset, size
  for (size_t f = 0; f < 2; ++f) {
    for (size_t i = 0; i < 4; ++i) dll[entry + 4 * f + i] = static_cast<char>(fields[f] >> (8 * i));
  }
  return dll;
}

// The bytes at which `a` and `b` (of one size) differ, as ranges "from-to".
std::string Differences(const std::string& a, const std::string& b) {
  std::string out;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    size_t end = i;
    while (end + 1 < a.size() && a[end + 1] != b[end + 1]) ++end;
    out += (out.empty() ? "" : ",") + std::to_string(i) + "-" + std::to_string(end);
    i = end;
  }
  return out;
}

// Every refusal of brand: one line on standard error that says what to do,
// exit code 1, nothing on standard output, and the folder as it was (no OUT,
// no temporary file; an OUT that was there keeps its bytes).
TEST(QstaveBrand, RefusesWithOneLineAndLeavesTheFolderAsItWas) {
#ifdef QSTAVE_WIN32_DLL
  ScopedTempDir dir;
  WriteFileBytes("plain.dll", ReadFileBytes(QSTAVE_WIN32_DLL));
  WriteFileBytes("keyed.dll", WithSignatureFlag(ReadFileBytes(QSTAVE_WIN32_DLL)));
  WriteFileBytes("text.dll", "hello");
  WriteFileBytes("out.dll", "the earlier OUT");
  WriteFileBytes("bad.pub", "not a key\n");
  WriteFileBytes("zero.pub", std::string(64, '0') + "\n");
  WriteFileBytes("two.pub", ModuleKeyHex(PublicKeyOf(NewModuleSecretKey())) + "\n");
  fs::create_directory("folder");
  WriteFileBytes("signed.dll", WithCertificateTable(ReadFileBytes(QSTAVE_WIN32_DLL)));
  ASSERT_EQ(Qstave("keygen -o ops").exit_code, 0);
  const std::string long_host(kLongestUpdateHost + 1, 'h');
  std::vector<std::pair<std::string, std::string>> cases = {
      {"--host a/b --from plain.dll -o out.dll", "the update host holds a character other than"},
      {"--host '' --from plain.dll -o out.dll", "the update host is empty"},
      {"--host " + long_host + " --from plain.dll -o out.dll", "the update host has 256 characters"},
      {"--host h:99999 --from plain.dll -o out.dll", "the port of h:99999 is not a number"},
      {"--host h: --from plain.dll -o out.dll", "the port of h: is not a number"},
      {"--host :80 --from plain.dll -o out.dll", ":80 names no host"},
      {"--host h --key bad.pub --from keyed.dll -o out.dll", "bad.pub holds no public key"},
      {"--host h --key zero.pub --from keyed.dll -o out.dll",
       "zero.pub is not a usable Ed25519 public key: not a point of full order"},
      {"--host h --key ops.key --from keyed.dll -o out.dll", "ops.key is a secret key"},
      {"--host h --key \"$(cat ops.key)\" --from keyed.dll -o out.dll", "the key given is a secret key"},
      {"--host h --key two.pub --from plain.dll -o out.dll", "plain.dll has no signature check"},
      {"--host h --from keyed.dll -o out.dll", "keyed.dll has the signature check"},
      {"--host h --from text.dll -o out.dll", "text.dll is not a qStave library: not a Windows library"},
      {"--host h --from missing.dll -o out.dll", "cannot read missing.dll"},
      {"--host h --from plain.dll -o folder", "folder is a folder; -o names the file to write"},
      {"--host h --from plain.dll -o /dev/null", "/dev/null is not a file"},
      {"--host h -o out.dll", "no --from given, and "},
      {"--host h --from plain.dll -o nowhere/out.dll",
       "cannot write nowhere/out.dll.branding; check that the folder of nowhere/out.dll exists"},
      {"--host [::1 --from plain.dll -o out.dll", "holds a bracket other than one [...] around"},
      {"--host a]b --from plain.dll -o out.dll", "holds a bracket other than one [...] around"},
      {"--host [h]:80 --from plain.dll -o out.dll", "holds a bracket other than one [...] around"},
      {"--host h --from signed.dll -o out.dll",
       "signed.dll carries an Authenticode signature, which branding would break: brand the "
       "unsigned library from the bundle, then sign the result"},
  };
#ifdef QSTAVE_TEST_MODULES
  cases.push_back({"--host h --from " QSTAVE_TEST_MODULES "/recorder.dll -o out.dll",
                   "without the identity record (section .qsid)"});
#endif
  const std::vector<std::string> before = SortedEntries();
  for (const auto& [args, error] : cases) {
    const ToolRun run = Qstave("brand " + args);
    EXPECT_EQ(run.exit_code, 1) << args;
    EXPECT_TRUE(OneLine(run.err)) << args << ": " << run.err;
    EXPECT_NE(run.err.find(error), std::string::npos) << args << ": " << run.err;
    EXPECT_EQ(run.err.find("0000000000000000"), std::string::npos) << "a key is shown: " << run.err;
    EXPECT_EQ(run.out, "") << args;
    EXPECT_EQ(SortedEntries(), before) << args;
    EXPECT_EQ(ReadFileBytes("out.dll"), "the earlier OUT") << args;
  }
  // A secret key is never shown, whether given as a file or on the line.
  const std::string secret = ReadFileBytes("ops.key").substr(0, 64);
  const ToolRun secret_run = Qstave("brand --host h --key \"$(cat ops.key)\" --from keyed.dll -o out.dll");
  EXPECT_EQ(secret_run.err.find(secret), std::string::npos);
#else
  GTEST_SKIP() << "no win32 build tree given (QSTAVE_WIN32_BUILD_DIR)";
#endif
}

// A branded library reads back with the host and key asked for; it differs
// from its source in the record and the PE checksum alone; branding it back
// gives the source byte for byte, the checksum the linker wrote included; an
// OUT that exists, and the source itself, are replaced whole.
TEST(QstaveBrand, WritesTheHostAndKeyAndNothingElse) {
#ifdef QSTAVE_WIN32_DLL
  ScopedTempDir dir;
  const std::string plain = ReadFileBytes(QSTAVE_WIN32_DLL);
  const size_t record = plain.find("qStaveID");
  ASSERT_NE(record, std::string::npos);
  const std::string original_host = plain.substr(record + kRecordHostOffset, plain.find('\0', record + kRecordHostOffset) - record - kRecordHostOffset);
  WriteFileBytes("plain.dll", plain);
  WriteFileBytes("out.dll", "the earlier OUT");

  ToolRun run = Qstave("brand --host updates.example.com:8080 --from plain.dll -o out.dll");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("update host: updates.example.com:8080\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("module key: none\n"), std::string::npos) << run.out;
  const std::string branded = ReadFileBytes("out.dll");
  ASSERT_EQ(branded.size(), plain.size());
  const size_t lfanew = static_cast<unsigned char>(plain[0x3C]) | static_cast<unsigned char>(plain[0x3D]) << 8;
  const size_t checksum = lfanew + 4 + 20 + 64;
  size_t in_checksum = 0;
  size_t in_host = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == branded[i]) continue;
    if (i >= checksum && i < checksum + 4) {
      ++in_checksum;
    } else if (i >= record + kRecordHostOffset && i < record + kRecordHostOffset + kRecordHostSize) {
      ++in_host;
    } else {
      ADD_FAILURE() << "byte " << i << " outside the host and the checksum changed: "
                    << Differences(plain, branded);
      break;
    }
  }
  EXPECT_GT(in_checksum, 0u);
  EXPECT_GT(in_host, 0u);
  run = Qstave("inspect out.dll");
  EXPECT_NE(run.out.find("base URL: http://updates.example.com:8080/l2/stave/\n"), std::string::npos)
      << run.out;

  // In place, back to the build's host: the build's own bytes.
  run = Qstave("brand --host " + original_host + " --from out.dll -o out.dll");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(ReadFileBytes("out.dll") == plain) << Differences(plain, ReadFileBytes("out.dll"));
  EXPECT_EQ(SortedEntries(), (std::vector<std::string>{"out.dll", "plain.dll"}));

  // With the signature check: the key, given as a .pub file or as its digits.
  WriteFileBytes("keyed.dll", WithSignatureFlag(plain));
  const ModuleKey key = PublicKeyOf(NewModuleSecretKey());
  WriteFileBytes("ops.pub", ModuleKeyHex(key) + "\n");
  for (const std::string& given : {std::string("ops.pub"), ModuleKeyHex(key)}) {
    run = Qstave("brand --host [::1]:80 --key " + given + " --from keyed.dll -o keyed-out.dll");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("module key: " + ModuleKeyHex(key) + " (fingerprint "), std::string::npos)
        << run.out;
    const std::string keyed = ReadFileBytes("keyed-out.dll");
    EXPECT_EQ(keyed.substr(record + kRecordKeyOffset, 32),
              std::string(reinterpret_cast<const char*>(key.bytes), 32));
    EXPECT_EQ(keyed.substr(record, 16), WithSignatureFlag(plain).substr(record, 16)) << "magic, format, flags";
  }
#else
  GTEST_SKIP() << "no win32 build tree given (QSTAVE_WIN32_BUILD_DIR)";
#endif
}

// The file brand writes beside OUT before renaming it into place is made new:
// a link of that name is not followed, a file of that name (the user's own,
// or the library being branded) is neither overwritten nor moved, and a folder
// of that name is passed by; the next free name is taken instead.
TEST(QstaveBrand, StagesUnderANameNothingHolds) {
#ifdef QSTAVE_WIN32_DLL
  ScopedTempDir dir;
  const std::string plain = ReadFileBytes(QSTAVE_WIN32_DLL);
  WriteFileBytes("plain.dll", plain);
  WriteFileBytes("precious.txt", "precious");
  fs::create_symlink("precious.txt", "link.dll.branding");
  fs::create_symlink("nowhere.txt", "dangling.dll.branding");
  WriteFileBytes("mine.dll.branding", "mine");
  WriteFileBytes("mine.dll.branding.1", "mine too");
  fs::create_directory("folder.dll.branding");
  WriteFileBytes("source.dll.branding", plain);
  const std::vector<std::string> before = SortedEntries();
  for (const std::string& args : {std::string("--from plain.dll -o link.dll"),
                                  std::string("--from plain.dll -o dangling.dll"),
                                  std::string("--from plain.dll -o mine.dll"),
                                  std::string("--from plain.dll -o folder.dll"),
                                  std::string("--from source.dll.branding -o source.dll")}) {
    const ToolRun run = Qstave("brand --host h.example " + args);
    EXPECT_EQ(run.exit_code, 0) << args << ": " << run.err;
    EXPECT_NE(run.out.find("update host: h.example\n"), std::string::npos) << args << ": " << run.out;
  }
  EXPECT_EQ(ReadFileBytes("precious.txt"), "precious");
  EXPECT_EQ(fs::read_symlink("link.dll.branding"), "precious.txt");
  EXPECT_EQ(fs::read_symlink("dangling.dll.branding"), "nowhere.txt");
  EXPECT_FALSE(fs::exists("nowhere.txt"));
  EXPECT_EQ(ReadFileBytes("mine.dll.branding"), "mine");
  EXPECT_EQ(ReadFileBytes("mine.dll.branding.1"), "mine too");
  EXPECT_TRUE(ReadFileBytes("source.dll.branding") == plain);
  std::vector<std::string> expected = before;
  for (const char* out : {"dangling.dll", "folder.dll", "link.dll", "mine.dll", "source.dll"}) {
    expected.push_back(out);
    EXPECT_EQ(Qstave(std::string("inspect ") + out).exit_code, 0) << out;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedEntries(), expected) << "a staging file was left behind";
#else
  GTEST_SKIP() << "no win32 build tree given (QSTAVE_WIN32_BUILD_DIR)";
#endif
}

// Without --from, brand takes the library the release bundle holds beside the
// tool: library/qStave.dll, or library/keyed/qStave.dll with --key.
TEST(QstaveBrand, TakesTheBundlesLibraryBesideTheTool) {
#ifdef QSTAVE_WIN32_DLL
  ScopedTempDir dir;
  fs::create_directories("bundle/library/keyed");
  fs::copy_file(QSTAVE_TOOL, "bundle/qstave");
  WriteFileBytes("bundle/library/qStave.dll", ReadFileBytes(QSTAVE_WIN32_DLL));
  const std::string bundled = fs::absolute("bundle/qstave").string();
  const auto brand = [&](const std::string& args) { return Qstave("brand " + args, bundled); };
  ToolRun run = brand("--host h.example -o plain.dll");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("update host: h.example\n"), std::string::npos) << run.out;
  WriteFileBytes("ops.pub", ModuleKeyHex(PublicKeyOf(NewModuleSecretKey())) + "\n");
  run = brand("--host h.example --key ops.pub -o keyed.dll");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find(fs::absolute("bundle/library/keyed/qStave.dll").string() + " is not there"),
            std::string::npos)
      << run.err;
  WriteFileBytes("bundle/library/keyed/qStave.dll", WithSignatureFlag(ReadFileBytes(QSTAVE_WIN32_DLL)));
  run = brand("--host h.example --key ops.pub -o keyed.dll");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("signature check: built in\n"), std::string::npos) << run.out;
#else
  GTEST_SKIP() << "no win32 build tree given (QSTAVE_WIN32_BUILD_DIR)";
#endif
}

// inspect of a library with the signature check that was never given a key
// says plainly that it is unbranded and loads nothing until it is branded.
TEST(QstaveProgram, InspectNamesAnUnbrandedLibraryWithTheSignatureCheck) {
#ifdef QSTAVE_WIN32_DLL
  ScopedTempDir dir;
  WriteFileBytes("keyed.dll", WithSignatureFlag(ReadFileBytes(QSTAVE_WIN32_DLL)));
  const ToolRun run = Qstave("inspect keyed.dll");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("signature check: built in\nmodule key: none: an unbranded library, which "
                         "loads no module (every start ends with message 6) until it is branded "
                         "with a key: qstave brand --key NAME.pub\n"),
            std::string::npos)
      << run.out;
#else
  GTEST_SKIP() << "no win32 build tree given (QSTAVE_WIN32_BUILD_DIR)";
#endif
}

}  // namespace
