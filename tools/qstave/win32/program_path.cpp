#include "tools/qstave/program_path.h"

#include <windows.h>

#include <string>

namespace qstave {

std::filesystem::path ProgramPath() {
  // GetModuleFileNameW cuts a path that does not fit and says so only by the
  // length it returns; the buffer grows until the path fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::filesystem::path();
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    if (path.size() >= 32768) return std::filesystem::path();
    path.resize(path.size() * 2);
  }
}

}  // namespace qstave
