// A protection module built as mingw g++ builds a C++ library by default: it
// imports the compiler's run-time DLLs (libstdc++-6.dll, libgcc_s_dw2-1.dll).
#include <windows.h>

#include <stdexcept>

static std::runtime_error* g_note;

extern "C" __declspec(dllexport) void doHandle() {}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_note = new std::runtime_error("loaded");
  return TRUE;
}
