#include "os/module_loader.h"

#include <windows.h>

#include <vector>

#include "os/win32/full_path.h"

namespace os {

void* LoadModule(const char* path) {
  std::vector<wchar_t> full;
  if (FullWidePath(path, &full) == 0) return nullptr;
  return reinterpret_cast<void*>(LoadLibraryExW(full.data(), nullptr, 0));
}

void* FindExport(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace os
