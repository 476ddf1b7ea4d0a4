#include "tools/qstave/folder_swap.h"

#include <windows.h>

namespace qstave {

FolderExchange ExchangeFolders(const std::filesystem::path&, const std::filesystem::path&,
                               std::string*) {
  return FolderExchange::kUnsupported;
}

bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::string* error) {
  DWORD code = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    code = GetLastError();
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) break;
    Sleep(100);
  }
  *error = "cannot move " + from.string() + " to " + to.string() + " (Windows error " +
           std::to_string(code) + (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED
                                       ? ": another program holds it open; stop it or try again)"
                                       : ")");
  return false;
}

FolderLock::~FolderLock() = default;

bool FolderLock::Acquire(const std::filesystem::path&, std::string*) { return true; }

}  // namespace qstave
