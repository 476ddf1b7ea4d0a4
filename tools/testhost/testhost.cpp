// A stand-in game client for the end-to-end tests: loads qStave.dll from its
// current directory the way the client does, and writes what happened to a
// report file, one line per event, flushed as it goes (the library may end the
// process at any moment).
//
//   testhost.exe REPORT [--host-window] [--loads N] [--call-entry] [--dispatch]
//                       [--hold PATH:none|rw] [--thread-in-load] [--box-wait]
//   testhost.exe REPORT --version-info FILE
//
// The first line, "start acp=N", names the system's ANSI code page (Wine takes
// it from the Unix locale: 1252 under en_US, 1251 under ru_RU).
// --thread-in-load starts a thread of the host from inside the load, when the
// first window is created on this thread (the splash); the thread reports
// whether the load had returned by the time it ran.
// --version-info loads nothing: it reports FILE's version resource as the
// Windows version API reads it (a file's properties show the same), the fixed
// part and, for each translation the resource declares, its string values.
// --hold opens PATH for reading before the load and keeps it open, sharing
// nothing or sharing read and write, as another game client would; Windows
// applies share modes to every open handle, in this process or another.
// Every message box shown on this thread is recorded (owner, caption and text
// in hex both as a person reads them, through the wide API as UTF-16LE, and as
// the ANSI API gives them in the system's code page; icon, buttons, topmost,
// where it is, whether the splash window was visible then) and dismissed as a
// user pressing OK would, through a thread-local CBT hook. With --box-wait the
// box stays up until a file "box.go" appears in the current directory, so a
// screenshot can be taken of it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kSplashTitle[] = "Quarnel Team Brim Stave";

HANDLE g_report = INVALID_HANDLE_VALUE;
HHOOK g_hook = nullptr;
bool g_thread_in_load = false;
bool g_box_wait = false;
bool g_loading = false;
volatile LONG g_load_returned = 0;
HANDLE g_thread = nullptr;

void Report(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(g_report, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  FlushFileBuffers(g_report);
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthA(hwnd);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(hwnd, text.data(), length + 1)));
  return text;
}

// The window's text through the wide API, as UTF-16LE bytes.
std::string WideWindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

std::string ClassOf(HWND hwnd) {
  char name[256] = {};
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

std::string Pointer(const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return buffer;
}

BOOL CALLBACK FindSplash(HWND hwnd, LPARAM found) {
  if (WindowText(hwnd) == kSplashTitle) {
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND SplashWindow() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindSplash, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string SplashState() {
  HWND splash = SplashWindow();
  if (splash == nullptr) return "splash-exists=0";
  RECT r;
  GetWindowRect(splash, &r);
  char buffer[256];
  std::snprintf(buffer, sizeof buffer,
                "splash-exists=1 splash-visible=%d splash-rect=%ld,%ld,%ld,%ld splash-style=0x%lx "
                "splash-exstyle=0x%lx splash-owner=%s",
                IsWindowVisible(splash) ? 1 : 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                static_cast<unsigned long>(GetWindowLongA(splash, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongA(splash, GWL_EXSTYLE)),
                Pointer(GetWindow(splash, GW_OWNER)).c_str());
  return buffer;
}

struct BoxParts {
  std::string text;       // ANSI bytes
  std::string text_wide;  // UTF-16LE bytes
  std::string icon = "none";
  std::string buttons;
};

BOOL CALLBACK CollectBoxPart(HWND child, LPARAM out) {
  auto& parts = *reinterpret_cast<BoxParts*>(out);
  const std::string cls = ClassOf(child);
  const LONG style = GetWindowLongA(child, GWL_STYLE);
  if (_stricmp(cls.c_str(), "Static") == 0) {
    if ((style & SS_TYPEMASK) == SS_ICON) {
      const HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
      if (icon == LoadIcon(nullptr, IDI_HAND)) parts.icon = "error";
      else if (icon == LoadIcon(nullptr, IDI_EXCLAMATION)) parts.icon = "warning";
      else if (icon == LoadIcon(nullptr, IDI_ASTERISK)) parts.icon = "information";
      else if (icon == LoadIcon(nullptr, IDI_QUESTION)) parts.icon = "question";
      else if (icon != nullptr) parts.icon = "other";
    } else if (!WideWindowText(child).empty()) {
      parts.text = WindowText(child);
      parts.text_wide = WideWindowText(child);
    }
  } else if (_stricmp(cls.c_str(), "Button") == 0 && (style & WS_VISIBLE) != 0) {
    if (!parts.buttons.empty()) parts.buttons += ',';
    parts.buttons += std::to_string(GetDlgCtrlID(child));
  }
  return TRUE;
}

// The loader lock is let go as the load returns, a moment before this host
// notes it; the module's doHandle.log, written by the bootstrap's very last
// step, tells a thread that runs in that moment that the bootstrap is over.
DWORD WINAPI ThreadInLoad(LPVOID) {
  const bool after = InterlockedCompareExchange(&g_load_returned, 0, 0) != 0 ||
                     GetFileAttributesA("doHandle.log") != INVALID_FILE_ATTRIBUTES;
  Report(std::string("thread ran ") + (after ? "after-load" : "during-load"));
  return 0;
}

void PressOk(HWND box) {
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

// --box-wait: polled by the box's own message loop.
VOID CALLBACK PressOkOnceGoFileExists(HWND box, UINT, UINT_PTR id, DWORD) {
  if (GetFileAttributesA("box.go") == INVALID_FILE_ATTRIBUTES) return;
  KillTimer(box, id);
  PressOk(box);
}

LRESULT CALLBACK CbtHook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND && g_thread_in_load && g_loading && g_thread == nullptr) {
    g_thread = CreateThread(nullptr, 0, ThreadInLoad, nullptr, 0, nullptr);
    Report(std::string("thread ") + (g_thread != nullptr ? "created during-load" : "failed"));
  }
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wparam);
    if (ClassOf(box) == "#32770" && GetPropA(box, "qstave-testhost-seen") == nullptr) {
      SetPropA(box, "qstave-testhost-seen", reinterpret_cast<HANDLE>(1));
      BoxParts parts;
      EnumChildWindows(box, CollectBoxPart, reinterpret_cast<LPARAM>(&parts));
      const LONG exstyle = GetWindowLongA(box, GWL_EXSTYLE);
      RECT r;
      GetWindowRect(box, &r);
      char rect[64];
      std::snprintf(rect, sizeof rect, "%ld,%ld,%ld,%ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
      Report("box owner=" + Pointer(GetWindow(box, GW_OWNER)) + " caption-w=" + Hex(WideWindowText(box)) +
             " text-w=" + Hex(parts.text_wide) + " caption=" + Hex(WindowText(box)) +
             " text=" + Hex(parts.text) + " icon=" + parts.icon + " buttons=" + parts.buttons +
             " topmost=" + ((exstyle & WS_EX_TOPMOST) ? "1" : "0") + " box-rect=" + rect + " " +
             SplashState());
      // As a user pressing OK: at once, or once the screenshot is taken.
      if (g_box_wait) {
        SetTimer(box, 1, 100, PressOkOnceGoFileExists);
      } else {
        PressOk(box);
      }
    }
  }
  return CallNextHookEx(g_hook, code, wparam, lparam);
}

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

HWND CreateHostWindow() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = HostWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QStaveTestHostWindow";
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RegisterClassA(&wc);
  // Placed under where the splash comes up, so a screenshot shows which is on top.
  HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "qStave test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              400, 300, 600, 300, nullptr, nullptr, wc.hInstance, nullptr);
  UpdateWindow(hwnd);
  return hwnd;
}

// The standard string values of a version table.
const char* const kVersionStrings[] = {"Comments",        "CompanyName",    "FileDescription",
                                      "FileVersion",     "InternalName",   "LegalCopyright",
                                      "LegalTrademarks", "OriginalFilename", "ProductName",
                                      "ProductVersion"};

std::string VersionText(DWORD ms, DWORD ls) {
  return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) +
         "." + std::to_string(LOWORD(ls));
}

std::string Hex4(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04X", value & 0xFFFFu);
  return buffer;
}

// Reports lines "version-fixed ...", "version-translation ..." and
// "version-string ..."; 0 on success.
int ReportVersionInfo(const char* file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  std::vector<char> info(size);
  if (size == 0 || !GetFileVersionInfoA(file, 0, size, info.data())) {
    Report("version-info failed error=" + std::to_string(GetLastError()));
    return 1;
  }
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueA(info.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    char signature[16];
    std::snprintf(signature, sizeof signature, "%08lx", static_cast<unsigned long>(fixed->dwSignature));
    Report(std::string("version-fixed signature=") + signature +
           " file=" + VersionText(fixed->dwFileVersionMS, fixed->dwFileVersionLS) +
           " product=" + VersionText(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
  } else {
    Report("version-fixed missing");
  }
  if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &value, &length)) length = 0;
  const auto* pairs = static_cast<const WORD*>(value);
  for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) {
    const std::string table = Hex4(pairs[i]) + Hex4(pairs[i + 1]);
    Report("version-translation language=" + Hex4(pairs[i]) + " code-page=" + Hex4(pairs[i + 1]));
    for (const char* name : kVersionStrings) {
      const std::string path = "\\StringFileInfo\\" + table + "\\" + name;
      char* text = nullptr;
      UINT chars = 0;
      const bool found = VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &chars);
      Report("version-string table=" + table + " name=" + name +
             (found ? " text=" + Hex(text != nullptr ? std::string(text) : std::string()) : " missing"));
    }
  }
  return 0;
}

void DispatchPending() {
  MSG msg;
  for (int round = 0; round < 50; ++round) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(20);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: testhost REPORT [--host-window] [--loads N] [--call-entry] [--dispatch]\n"
                 "                       [--hold PATH:none|rw] [--thread-in-load] [--box-wait]\n"
                 "       testhost REPORT --version-info FILE\n");
    return 2;
  }
  g_report = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (g_report == INVALID_HANDLE_VALUE) return 3;

  bool host_window = false, call_entry = false, dispatch = false;
  int loads = 1;
  const char* version_file = nullptr;
  std::vector<std::string> holds;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--host-window") == 0) host_window = true;
    else if (std::strcmp(argv[i], "--call-entry") == 0) call_entry = true;
    else if (std::strcmp(argv[i], "--dispatch") == 0) dispatch = true;
    else if (std::strcmp(argv[i], "--loads") == 0 && i + 1 < argc) loads = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc) holds.push_back(argv[++i]);
    else if (std::strcmp(argv[i], "--thread-in-load") == 0) g_thread_in_load = true;
    else if (std::strcmp(argv[i], "--box-wait") == 0) g_box_wait = true;
    else if (std::strcmp(argv[i], "--version-info") == 0 && i + 1 < argc) version_file = argv[++i];
  }

  if (version_file != nullptr) return ReportVersionInfo(version_file);

  Report("start acp=" + std::to_string(GetACP()));
  for (const std::string& hold : holds) {
    const size_t colon = hold.rfind(':');
    const std::string path = hold.substr(0, colon);
    const DWORD share = hold.substr(colon + 1) == "rw" ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    Report("hold " + path + (h == INVALID_HANDLE_VALUE ? " failed" : " open"));
  }
  HWND host = nullptr;
  if (host_window) {
    host = CreateHostWindow();
    Report(std::string("host-window created enabled=") + (IsWindowEnabled(host) ? "1" : "0"));
  }
  g_hook = SetWindowsHookExA(WH_CBT, CbtHook, nullptr, GetCurrentThreadId());

  HMODULE library = nullptr;
  for (int n = 1; n <= loads; ++n) {
    g_loading = true;
    HMODULE h = LoadLibraryA("qStave.dll");
    g_loading = false;
    InterlockedExchange(&g_load_returned, 1);
    if (h == nullptr) {
      Report("load " + std::to_string(n) + " failed error=" + std::to_string(GetLastError()));
    } else {
      library = h;
      Report("load " + std::to_string(n) + " returned " + SplashState());
    }
  }
  if (host != nullptr) {
    Report(std::string("host-window enabled=") + (IsWindowEnabled(host) ? "1" : "0"));
  }
  if (call_entry && library != nullptr) {
    auto entry = reinterpret_cast<void (*)()>(GetProcAddress(library, "DllEntryPoint"));
    if (entry != nullptr) entry();
    Report(std::string("entry ") + (entry != nullptr ? "called " : "missing ") + SplashState());
  }
  if (dispatch) {
    DispatchPending();
    Report("dispatched " + SplashState());
  }
  if (g_thread != nullptr) {
    // It runs as soon as the load has let go of the loader lock; the bound only
    // keeps a broken library from holding the host up for good.
    WaitForSingleObject(g_thread, 120000);
    CloseHandle(g_thread);
  }
  Report("end");
  UnhookWindowsHookEx(g_hook);
  return 0;
}
