#include "tools/qstave/folder_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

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

FolderLock::~FolderLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool FolderLock::Acquire(const std::filesystem::path& folder, std::string* error) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(fd);
    *error = code == EWOULDBLOCK
                 ? "another publish is writing in " + folder.string() + "; wait until it ends"
                 : "cannot lock " + folder.string() + ": " + std::strerror(code);
    return false;
  }
  handle_ = fd;
  return true;
}

}  // namespace qstave
