#include "tools/qstave/module_load.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

// A load that has not returned by then never will, as far as a player can
// tell: their game waits on it.
constexpr DWORD kLoadWaitMs = 60000;

std::wstring Wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), length);
  out.resize(static_cast<size_t>(length) - 1);
  return out;
}

std::wstring FullPath(const std::wstring& path) {
  std::vector<wchar_t> full(MAX_PATH);
  DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return std::wstring();
  return std::wstring(full.data(), n);
}

// "error N: <the system's text>".
std::string SystemError(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n > 0 && text != nullptr ? std::string(text, n) : "";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

std::string ReadSmallFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  char buffer[256];
  DWORD read = 0;
  const BOOL ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr);
  CloseHandle(file);
  return ok ? std::string(buffer, read) : std::string();
}

// The temporary folder and its files, removed when the load is over.
struct Scratch {
  std::wstring dir;
  std::wstring module;
  std::wstring result;
  ~Scratch() {
    if (dir.empty()) return;
    DeleteFileW(module.c_str());
    DeleteFileW(result.c_str());
    RemoveDirectoryW(dir.c_str());
  }
};

ModuleLoad Outcome(ModuleLoad::Outcome outcome, std::string detail) { return {outcome, std::move(detail)}; }

}  // namespace

ModuleLoad LoadModuleInChild(const std::string& module, const std::string& game_dir) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD temp_length = GetTempPathW(MAX_PATH + 1, temp);
  if (temp_length == 0 || temp_length > MAX_PATH) {
    return Outcome(ModuleLoad::kNoChild, "no temporary folder to load the module from");
  }
  Scratch scratch;
  const std::wstring dir = std::wstring(temp) + L"qstave-probe-" + std::to_wstring(GetCurrentProcessId()) +
                           L"-" + std::to_wstring(GetTickCount());
  if (!CreateDirectoryW(dir.c_str(), nullptr)) {
    return Outcome(ModuleLoad::kNoChild, "cannot make a temporary folder: " + SystemError(GetLastError()));
  }
  scratch.dir = dir;
  scratch.module = dir + L"\\qStave.des";
  scratch.result = dir + L"\\result.txt";
  if (!WriteWholeFile(scratch.module, module)) {
    return Outcome(ModuleLoad::kNoChild, "cannot write the module into a temporary folder: " +
                                             SystemError(GetLastError()));
  }
  const std::wstring cwd = game_dir.empty() ? dir : FullPath(Wide(game_dir));
  if (cwd.empty()) return Outcome(ModuleLoad::kNoChild, "the game folder's name cannot be used");

  wchar_t self[MAX_PATH + 1];
  const DWORD self_length = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  if (self_length == 0 || self_length > MAX_PATH) {
    return Outcome(ModuleLoad::kNoChild, "this program's own path is unknown");
  }
  std::wstring command = L"\"" + std::wstring(self) + L"\" " + Wide(kModuleLoadCommand) + L" \"" +
                         scratch.module + L"\" \"" + scratch.result + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      cwd.c_str(), &startup, &process)) {
    return Outcome(ModuleLoad::kNoChild, "cannot start a process to load it in: " +
                                             SystemError(GetLastError()));
  }
  CloseHandle(process.hThread);
  const DWORD waited = WaitForSingleObject(process.hProcess, kLoadWaitMs);
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hProcess);
    return Outcome(ModuleLoad::kHung, "the load did not return within " +
                                          std::to_string(kLoadWaitMs / 1000) + " s");
  }
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);

  const std::string result = ReadSmallFile(scratch.result);
  if (result == "loaded") return Outcome(ModuleLoad::kLoaded, "");
  if (result == "no-entry") return Outcome(ModuleLoad::kNoEntryPoint, "");
  if (result.rfind("refused ", 0) == 0) {
    return Outcome(ModuleLoad::kRefused,
                   SystemError(static_cast<DWORD>(std::stoul(result.substr(8)))));
  }
  char code[16];
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(exit_code));
  return Outcome(ModuleLoad::kCrashed, exit_code >= 0xC0000000
                                           ? std::string("the process ended with exception ") + code
                                           : "the process ended (exit code " +
                                                 std::to_string(exit_code) + ") inside the load");
}

int RunModuleLoadChild() {
  // No box for a missing library or a bad image: the parent reports it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 4) return 64;
  const std::wstring full = FullPath(argv[2]);
  // The call the library makes (os/win32/module_loader.cpp): the full path,
  // no flags, so imports are searched for as in a player's game.
  HMODULE module = full.empty() ? nullptr : LoadLibraryExW(full.c_str(), nullptr, 0);
  const DWORD error = GetLastError();
  std::string result;
  if (module == nullptr) {
    result = "refused " + std::to_string(error);
  } else if (GetProcAddress(module, "doHandle") == nullptr) {
    result = "no-entry";
  } else {
    result = "loaded";
  }
  WriteWholeFile(argv[3], result);
  // The module stays loaded until the end, as in a game, and its detach
  // notification is not run: a player's game unloads it only when it exits.
  TerminateProcess(GetCurrentProcess(), 0);
  return 0;
}
