#include "os/win32/full_path.h"

#include <windows.h>

namespace os {

size_t FullWidePath(const char* path, std::vector<wchar_t>* full) {
  const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (length <= 0) return 0;
  std::vector<wchar_t> wide(static_cast<size_t>(length));
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);

  full->resize(MAX_PATH);
  DWORD n = GetFullPathNameW(wide.data(), static_cast<DWORD>(full->size()), full->data(), nullptr);
  if (n >= full->size()) {
    full->resize(n);
    n = GetFullPathNameW(wide.data(), static_cast<DWORD>(full->size()), full->data(), nullptr);
  }
  if (n == 0 || n >= full->size()) return 0;
  return n;
}

}  // namespace os
