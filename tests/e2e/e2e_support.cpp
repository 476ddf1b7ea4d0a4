#include "tests/e2e/e2e_support.h"

#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "config/base64.h"
#include "config/library_record.h"
#include "messages/fatal_messages.h"
#include "module/md5.h"

namespace fs = std::filesystem;

namespace {

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::u16string Utf16LeOf(const std::string& bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  return text;
}

// The Unix locale under which Wine's ANSI code page is `code_page`.
std::string LocaleFor(int code_page) {
  switch (code_page) {
    case 1252: return "en_US.UTF-8";
    case 1251: return "ru_RU.UTF-8";
  }
  throw std::invalid_argument("no locale for code page " + std::to_string(code_page));
}

// "key=value" fields of one report line.
std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> out;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return out;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const struct timeval times[2] = {{kPlacedFileTime, 0}, {kPlacedFileTime, 0}};
  utimes(path.c_str(), times);
}

std::string CacheValue(const std::string& cache, const std::string& key) {
  std::ifstream in(cache);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return line.substr(line.find('=') + 1);
  }
  return "";
}

// The folders of one test program's runs: removed when it ends, unless a test
// failed, so that the folders of a failure can be looked at.
class RunFolders : public testing::Environment {
 public:
  static RunFolders& Get() {
    static RunFolders* folders = [] {
      auto* f = new RunFolders;
      testing::AddGlobalTestEnvironment(f);  // gtest owns it from here
      return f;
    }();
    return *folders;
  }
  void Add(const fs::path& root) { roots_.push_back(root); }
  void TearDown() override {
    if (testing::UnitTest::GetInstance()->Failed()) return;
    std::error_code ignored;
    for (const auto& root : roots_) fs::remove_all(root, ignored);
  }

 private:
  std::vector<fs::path> roots_;
};

}  // namespace

bool HostRun::Has(const std::string& prefix) const { return Line(prefix) != nullptr; }

const std::string* HostRun::Line(const std::string& prefix) const {
  for (const auto& line : lines) {
    if (line.rfind(prefix, 0) == 0) return &line;
  }
  return nullptr;
}

std::string Field(const std::string* line, const std::string& key) {
  if (line == nullptr) return "";
  const auto fields = Fields(*line);
  const auto found = fields.find(key);
  return found == fields.end() ? "" : found->second;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The recorder's line for one call: "call <decimal> <payload hex incl. NUL>
// ... module=<path>". The path comes last and may hold blanks.
std::vector<ModuleCall> CallsOf(const HostRun& run) {
  std::vector<ModuleCall> calls;
  for (const std::string& line : LinesOf(run.module_log)) {
    const size_t module = line.find(" module=");
    std::istringstream words(line.substr(0, module));
    std::string word;
    ModuleCall call;
    words >> word >> call.handoff >> call.payload_hex;
    while (words >> word) {
      if (word == "splash_visible=1") call.splash_visible = true;
    }
    if (module != std::string::npos) call.module = line.substr(module + 8);
    calls.push_back(call);
  }
  return calls;
}

// Which of the six messages each box showed, to tell why a start ended.
std::string BoxesSeen(const HostRun& run) {
  std::string seen;
  for (const BoxRecord& box : run.boxes) {
    std::string what = "a box outside the message table";
    for (int n = 1; n <= 6; ++n) {
      const auto message = static_cast<FatalMessage>(n);
      if (box.text_wide == TextsOf(message).utf16) what = MessageLabel(message);
    }
    seen += what + "; ";
  }
  return seen;
}

ModuleCall ExpectStarted(const HostRun& run) {
  EXPECT_FALSE(run.timed_out) << run.folder;
  EXPECT_EQ(run.exit_code, 0) << run.folder;
  EXPECT_TRUE(run.boxes.empty()) << BoxesSeen(run) << run.folder;
  EXPECT_TRUE(run.Has("load 1 returned")) << run.folder;
  const auto calls = CallsOf(run);
  EXPECT_EQ(calls.size(), 1u) << run.module_log;
  if (calls.empty()) return {};
  EXPECT_TRUE(calls[0].splash_visible);
  return calls[0];
}

const Win32Build& TheWin32Build() {
  static const Win32Build build = [] {
    Win32Build b;
    b.dir = QSTAVE_WIN32_BUILD_DIR;
    b.dll = b.dir + "/qStave.dll";
    b.host = b.dir + "/tools/testhost/testhost.exe";
    b.test_modules = b.dir + "/test_modules";
    const std::string host = CacheValue(b.dir + "/CMakeCache.txt", "QSTAVE_UPDATE_HOST");
    const size_t colon = host.rfind(':');
    if (host.rfind("127.0.0.1:", 0) == 0 && colon != std::string::npos) {
      b.update_port = std::atoi(host.c_str() + colon + 1);
    }
    return b;
  }();
  return build;
}

uint16_t UpdatePort() { return static_cast<uint16_t>(TheWin32Build().update_port); }

void ExpectFatalEnd(const HostRun& run, FatalMessage message) {
  ASSERT_FALSE(run.timed_out) << run.folder;
  EXPECT_EQ(run.exit_code, 1) << run.folder;
  EXPECT_FALSE(run.Has("load 1")) << "the load must not return; " << run.folder;
  ASSERT_EQ(run.boxes.size(), 1u) << run.folder;
  const BoxRecord& box = run.boxes[0];
  const MessageTexts& texts = TextsOf(message);
  EXPECT_EQ(box.text_wide, texts.utf16)
      << "expected " << MessageLabel(message) << ", read back \"" << Utf8Of(box.text_wide)
      << "\" under code page " << run.code_page;
  EXPECT_EQ(box.caption_wide, kFatalCaption.utf16) << Utf8Of(box.caption_wide);
  if (run.code_page == 1251) {
    EXPECT_EQ(box.text, texts.windows1251) << "the ANSI read-back under code page 1251";
    EXPECT_EQ(box.caption, kFatalCaption.windows1251);
  }
  EXPECT_EQ(box.icon, "error");
  EXPECT_EQ(box.buttons, "1");
  EXPECT_EQ(box.owner, "0x0");
  EXPECT_FALSE(box.topmost);
  EXPECT_FALSE(box.splash_visible);
}

std::string Utf8Of(const std::u16string& text) {
  std::string out;
  for (const char16_t unit : text) {  // the table's texts are all in the BMP
    const unsigned c = unit;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string ConfigFor(const std::string& identifier) { return Base64Encode(identifier + "\t") + "\r\n"; }

HostOptions UpToDateGameFolder(const std::string& module) {
  HostOptions options;
  options.files["qs_sys.ini"] = ConfigFor("player");
  options.files[kModuleStore] = module;
  return options;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TestModuleBytes(const std::string& name) {
  return FileBytes(TheWin32Build().test_modules + "/" + name);
}

std::string LibraryWithHost(std::string dll, const std::string& host) {
  const std::string magic(kLibraryRecordMagic, 8);
  const size_t record = dll.find(magic);
  EXPECT_NE(record, std::string::npos);
  EXPECT_EQ(dll.find(magic, record + 1), std::string::npos);
  if (record == std::string::npos || host.size() > kLongestUpdateHost) return dll;
  std::string field = host;
  field.resize(kRecordHostSize, '\0');
  dll.replace(record + kRecordHostOffset, kRecordHostSize, field);
  return dll;
}

std::string UpperMd5Hex(const std::string& bytes) { return Md5UpperHex(bytes); }

std::string CommandOutput(const std::string& command, int* exit_code) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *exit_code = -1;
    return out;
  }
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  *exit_code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

HostRun RunHost(const HostOptions& options) {
  const Win32Build& build = TheWin32Build();
  std::random_device seed;
  const fs::path root = fs::temp_directory_path() / ("qstave-e2e-" + std::to_string(seed()) +
                                                     std::to_string(seed()));
  RunFolders::Get().Add(root);
  const fs::path game = root / options.game_folder;
  const fs::path app = root / "app";
  fs::create_directories(game);
  fs::create_directories(app);
  fs::copy_file(build.host, app / "testhost.exe");
  if (options.dll_bytes.empty()) {
    fs::copy_file(build.dll, game / "qStave.dll");
  } else {
    WriteBytes(game / "qStave.dll", options.dll_bytes);
  }
  for (const auto& dir : options.directories) fs::create_directories(game / dir);
  for (const auto& [name, bytes] : options.files) WriteBytes(game / name, bytes);
  for (const auto& [name, bytes] : options.app_files) WriteBytes(app / name, bytes);
  if (options.before_start) options.before_start(game.string());

  if (options.while_module_waits) WriteBytes(game / "doHandle.wait", "");
  const std::string report = (game / "report.txt").string();
  std::vector<std::string> argv = {"wine", (app / "testhost.exe").string(), "report.txt"};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // Wine reads file names as UTF-8 under a UTF-8 locale, and its Windows side
  // takes its locale and ANSI code page from it, whatever the caller's.
  std::vector<std::string> env_strings = {"LC_ALL=" + LocaleFor(options.code_page)};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) env_strings.push_back(*e);
  }
  std::vector<char*> env;
  for (auto& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);

  HostRun run;
  run.folder = game.string();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(game.c_str()) != 0) _exit(127);
    setpgid(0, 0);
    execvpe("wine", args.data(), env.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  int status = 0;
  bool module_waited = false;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (options.while_module_waits && !module_waited && fs::exists(game / "doHandle.log")) {
      module_waited = true;
      options.while_module_waits(game.string());
      WriteBytes(game / "doHandle.go", "");
    }
    if (std::chrono::steady_clock::now() > deadline) {
      run.timed_out = true;
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!run.timed_out && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);

  std::istringstream lines(FileBytes(report));
  for (std::string line; std::getline(lines, line);) {
    run.lines.push_back(line);
    if (line.rfind("start ", 0) == 0) run.code_page = std::atoi(Field(&line, "acp").c_str());
    if (line.rfind("box ", 0) == 0) {
      auto f = Fields(line);
      BoxRecord box;
      box.owner = f["owner"];
      box.caption_wide = Utf16LeOf(Unhex(f["caption-w"]));
      box.text_wide = Utf16LeOf(Unhex(f["text-w"]));
      box.caption = Unhex(f["caption"]);
      box.text = Unhex(f["text"]);
      box.icon = f["icon"];
      box.buttons = f["buttons"];
      box.topmost = f["topmost"] == "1";
      box.splash_exists = f["splash-exists"] == "1";
      box.splash_visible = f["splash-visible"] == "1";
      run.boxes.push_back(box);
    }
  }
  run.module_log = FileBytes((game / "doHandle.log").string());
  // A locale the machine lacks leaves Wine in its default one.
  if (run.code_page != 0) {
    EXPECT_EQ(run.code_page, options.code_page)
        << "Wine did not take the locale " << LocaleFor(options.code_page)
        << " (scripts/setup generates it)";
  }
  return run;
}
