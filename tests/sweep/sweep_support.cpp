#include "tests/sweep/sweep_support.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <thread>

#include "bootstrap/fail_fatal.h"
#include "bootstrap/run_bootstrap.h"
#include "bootstrap/splash.h"
#include "config/base64.h"
#include "module/md5.h"
#include "module/module_signature.h"
#include "os/socket.h"
#include "tests/support/test_keys.h"
#include "tools/scripted_server/scripted_server.h"

// Present only in sanitizer builds; the sweeps run without them too.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kModulePath[] = "Brimstave/qStave.des";
const char kReplacementPath[] = "Brimstave/qStave.des.new";

const std::string& SignedModuleBytes() {
  static const std::string bytes = SignModule(ModuleBytes(), TestSecretKey(1));
  return bytes;
}

const std::string& OldSignedModuleBytes() {
  static const std::string bytes = SignModule("MZ an older module", TestSecretKey(1));
  return bytes;
}

// Exit codes of a child that did not end through FailFatal (1) or by
// returning (0).
constexpr int kLeaked = 3;
constexpr int kExceptionEscaped = 4;
constexpr int kSanitizerReport = 5;
constexpr int kNoServer = 6;

struct SplashLetters {
  char letters[64];
  size_t count;
};

// Mapped before main, so every child shares it with the parent.
SplashLetters* const g_splash = static_cast<SplashLetters*>(MapShared(sizeof(SplashLetters)));

SplashLetters& SharedSplash() { return *g_splash; }

// Records each call as one letter in shared memory. It allocates nothing,
// so that an allocation sweep sees only the library's own allocations.
class RecordingSplash final : public Splash {
 public:
  void PaintNow() override { Record('P'); }
  void SetStatusText(const std::string& text) override {
    Record(text == "Loading...." ? 'L' : text == "Upgrade files.." ? 'U' : 'S');
  }
  void HideSplash() override { Record('H'); }
  void RequestClose() override { Record('C'); }

 private:
  static void Record(char letter) {
    SplashLetters& shared = SharedSplash();
    if (shared.count < sizeof shared.letters) shared.letters[shared.count++] = letter;
  }
};

std::string Ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The manifest, then the module for a download.
std::vector<ServerScript> ScriptsFor(SweepPath path) {
  if (path == SweepPath::kRefused) {
    return {Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")};
  }
  const std::string& module =
      path == SweepPath::kKeyedReplaced ? SignedModuleBytes() : ModuleBytes();
  return {Reply(Ok("1F\r\n" + Md5UpperHex(module) + "\r\nA\r\n")), Reply(Ok(module))};
}

void SanitizerDeath() { _exit(kSanitizerReport); }

[[noreturn]] void RunInChild(const SweepRun& run) {
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(SanitizerDeath);
  try {
    ScriptedServer server(ScriptsFor(run.path));
    if (!server.listening() || !os::StartSockets()) _exit(kNoServer);
    const std::string base_url =
        std::string("http://") + run.host + ":" + std::to_string(server.port()) + "/l2/stave/";
    RecordingSplash splash;
    // Made before the run, so that an allocation sweep sees only the library's.
    const ModuleKey key = TestPublicKey(1);
    if (run.before) run.before();
    if (run.path == SweepPath::kKeyedReplaced) {
      RunBootstrap(splash, base_url, key);
    } else {
      RunBootstrap(splash, base_url);
    }
    if (run.after) run.after();
    os::StopSockets();
  } catch (...) {
    _exit(kExceptionEscaped);
  }
  if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0) {
    _exit(kLeaked);
  }
  _exit(0);
}

std::string ReadAll(FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

std::optional<int> MessageOfBox(const std::string& err) {
  for (int number = 1; number <= 6; ++number) {
    const std::string box = std::string(kFatalCaption.utf8) + ": " +
                            TextsOf(static_cast<FatalMessage>(number)).utf8 + "\n";
    if (err == box) return number;
  }
  return std::nullopt;
}

size_t CountCalls(const std::string& log) {
  size_t calls = 0;
  for (size_t at = log.find("call "); at != std::string::npos; at = log.find("call ", at + 1)) {
    ++calls;
  }
  return calls;
}

}  // namespace

const char* NameOf(SweepPath path) {
  switch (path) {
    case SweepPath::kUpToDate:
      return "module up to date";
    case SweepPath::kDownloaded:
      return "module downloaded";
    case SweepPath::kKeyedReplaced:
      return "keyed, module replaced";
    case SweepPath::kRefused:
      break;
  }
  return "manifest refused";
}

void PrintTo(SweepPath path, std::ostream* out) { *out << NameOf(path); }

const std::string& ModuleBytes() {
  static const std::string bytes = ReadFileBytes(QSTAVE_RECORDING_MODULE);
  return bytes;
}

GameFolder::GameFolder(SweepPath path) {
  WriteFileBytes("qs_sys.ini", Base64Encode("sweep\tplayer") + "\r\n");
  if (path == SweepPath::kUpToDate || path == SweepPath::kKeyedReplaced) {
    fs::create_directory("Brimstave");
    WriteFileBytes(kModulePath, path == SweepPath::kUpToDate ? ModuleBytes() : OldSignedModuleBytes());
  }
}

ModuleFile ModuleFileNow() {
  if (!fs::is_regular_file(kModulePath)) return ModuleFile::kNone;
  const std::string bytes = ReadFileBytes(kModulePath);
  if (bytes.empty()) return ModuleFile::kEmpty;
  if (bytes == OldSignedModuleBytes()) return ModuleFile::kOld;
  for (const std::string* module : {&ModuleBytes(), &SignedModuleBytes()}) {
    if (bytes == *module) return ModuleFile::kWhole;
    if (bytes == module->substr(0, (module->size() + 1) / 2)) return ModuleFile::kFirstHalf;
  }
  return ModuleFile::kOther;
}

bool ReplacementLeftBehind() { return fs::exists(kReplacementPath); }

const char* NameOf(ModuleFile file) {
  static const char* const names[] = {"none",        "empty", "whole", "first half",
                                      "other bytes", "the older module"};
  return names[static_cast<int>(file)];
}

const std::string& SplashRecord() {
  static std::string record;
  record.assign(SharedSplash().letters, SharedSplash().count);
  return record;
}

std::string ChildEnd::Describe() const {
  std::string text;
  if (hung) {
    text = "hung";
  } else if (signal != 0) {
    text = "killed by signal " + std::to_string(signal);
  } else if (message) {
    text = "message " + std::to_string(*message);
  } else {
    text = "exit code " + std::to_string(exit_code);
  }
  text += ", splash \"" + splash + "\"";
  if (module_called) text += ", doHandle called";
  if (!err.empty() && !message) text += ", stderr:\n" + err;
  return text;
}

ChildEnd RunBootstrapInChild(const SweepRun& run) {
  SharedSplash().count = 0;
  FILE* err = std::tmpfile();
  ChildEnd end;
  const Clock::time_point start = Clock::now();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(fileno(err), STDERR_FILENO);
    RunInChild(run);
  }
  int status = 0;
  for (;;) {
    if (waitpid(child, &status, WNOHANG) == child) break;
    if (Clock::now() - start > std::chrono::seconds(run.limit_seconds)) {
      end.hung = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!end.hung && WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  if (!end.hung && WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  end.err = ReadAll(err);
  std::fclose(err);
  end.splash = SplashRecord();
  if (end.exit_code == 1) end.message = MessageOfBox(end.err);
  end.module_called = CountCalls(ReadFileBytes("doHandle.log")) == 1;
  return end;
}

void* MapShared(size_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) std::abort();
  return block;
}
