/* A library that is not the operator's: unsigned, and its DllMain leaves a
   trace ("stranger-ran.txt" in the current folder) the moment anything loads
   it. The race test puts it where a keyed library's checked module was. */
#include <windows.h>

__declspec(dllexport) void doHandle(void) {}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    HANDLE trace = CreateFileA("stranger-ran.txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    if (trace != INVALID_HANDLE_VALUE) CloseHandle(trace);
  }
  return TRUE;
}
