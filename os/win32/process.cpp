#include "os/process.h"

#include <windows.h>

namespace os {

// Windows' wide characters are UTF-16 units.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is not UTF-16");

void ShowErrorBox(const BoxText& text, const BoxText& caption) {
  MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.utf16),
              reinterpret_cast<const wchar_t*>(caption.utf16), MB_ICONERROR);
}

void TerminateSelf(unsigned exit_code) {
  TerminateProcess(GetCurrentProcess(), exit_code);
  // TerminateProcess on the own process does not return; should it ever,
  // nothing of ours may run on.
  for (;;) ExitProcess(exit_code);
}

}  // namespace os
