#include "tools/qstave/folder_swap.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

namespace qstave {

FolderExchange ExchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b,
                               std::string* error) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
    return FolderExchange::kExchanged;
  }
  // EINVAL: the file system has no exchange (some network and FUSE file
  // systems); ENOSYS: a kernel before 3.15.
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return FolderExchange::kUnsupported;
  *error = "cannot exchange " + a.string() + " and " + b.string() + ": " + std::strerror(errno);
  return FolderExchange::kFailed;
}

bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::string* error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  *error = "cannot move " + from.string() + " to " + to.string() + ": " + std::strerror(errno) +
           "; check that you may write in that folder";
  return false;
}

}  // namespace qstave
