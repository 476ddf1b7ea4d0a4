#include "os/library_entry.h"

#include <windows.h>

// The library's one export; the host need not call it.
extern "C" void DllEntryPoint() {}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return os::LibraryAttached() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      // `reserved` is set when the whole process is ending.
      if (reserved == nullptr) os::LibraryDetached();
      return TRUE;
    default:
      return TRUE;
  }
}
