#include "os/module_loader.h"

#include <windows.h>

#include <vector>

namespace os {

void* LoadModule(const char* path) {
  const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (length <= 0) return nullptr;
  // Plain vectors: std::wstring would link its whole instantiation into the
  // library for these two buffers.
  std::vector<wchar_t> wide(static_cast<size_t>(length));
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);

  // The current directory is kept in UTF-16; asking for it in ANSI would turn
  // every character outside the code page into '?'.
  std::vector<wchar_t> full(MAX_PATH);
  DWORD n = GetFullPathNameW(wide.data(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(wide.data(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return nullptr;
  return reinterpret_cast<void*>(LoadLibraryExW(full.data(), nullptr, 0));
}

void* FindExport(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace os
