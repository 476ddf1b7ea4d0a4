#include "tools/qstave/owner_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qstave {

namespace {

// Creates `path` exclusively with `mode` (exactly, when `exact`; else as the
// umask narrows it) and writes `bytes`.
NewFile WriteNew(const std::string& path, std::string_view bytes, mode_t mode, bool exact,
                 std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    const bool exists = errno == EEXIST;
    *error = "cannot create " + path + ": " + std::strerror(errno) +
             "; check that its folder exists and is writable";
    return exists ? NewFile::kExists : NewFile::kFailed;
  }
  // The mode given to open() is narrowed by the umask, never widened; fchmod
  // states it exactly.
  bool ok = !exact || ::fchmod(fd, mode) == 0;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (ok && left > 0) {
    const ssize_t put = ::write(fd, p, left);
    if (put < 0 && errno == EINTR) continue;
    ok = put > 0;
    if (ok) {
      p += put;
      left -= static_cast<size_t>(put);
    }
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(path.c_str());
  }
  return ok ? NewFile::kWritten : NewFile::kFailed;
}

}  // namespace

bool WriteOwnerOnlyFile(const std::string& path, std::string_view bytes, std::string* error) {
  return WriteNew(path, bytes, 0600, true, error) == NewFile::kWritten;
}

NewFile WriteNewFile(const std::string& path, std::string_view bytes, std::string* error) {
  return WriteNew(path, bytes, 0666, false, error);
}

}  // namespace qstave
