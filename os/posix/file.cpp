#include "os/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "os/posix/native_path.h"
#include "os/posix/system_calls.h"

namespace os {
namespace {

}  // namespace

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kInvalid)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (IsOpen()) sys::Close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

File::~File() {
  if (IsOpen()) sys::Close(static_cast<int>(handle_));
}

// POSIX has no share modes: `share` is not enforced here.
File File::Open(const char* path, Access access, Share /*share*/, Disposition disposition) {
  int flags = access == Access::Read ? O_RDONLY : O_RDWR;
  if (disposition == Disposition::CreateAlways) flags |= O_CREAT | O_TRUNC;
  const std::string native = NativePath(path);
  const int fd = sys::Open(native.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw OsError("cannot open " + native);
  struct stat st;
  if (sys::FileStatus(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    sys::Close(fd);
    throw OsError("not a file: " + native);
  }
  return File(fd);
}

uint64_t File::Size() const {
  struct stat st;
  if (sys::FileStatus(static_cast<int>(handle_), &st) != 0) {
    throw OsError("cannot query the file size");
  }
  return static_cast<uint64_t>(st.st_size);
}

long long File::Read(void* buffer, size_t size) {
  for (;;) {
    const ssize_t got =
        sys::Read(static_cast<int>(handle_), buffer, size > INT_MAX ? INT_MAX : size);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

void File::Write(const void* buffer, size_t size) {
  const char* p = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t put = sys::Write(static_cast<int>(handle_), p, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw OsError("cannot write the file");
    p += put;
    size -= static_cast<size_t>(put);
  }
}

void File::SeekToStart() {
  if (sys::Seek(static_cast<int>(handle_), 0, SEEK_SET) != 0) throw OsError("cannot seek the file");
}

void File::Close() {
  if (!IsOpen()) return;
  if (sys::Close(static_cast<int>(std::exchange(handle_, kInvalid))) != 0) {
    throw OsError("cannot close the file");
  }
}

bool FileExists(const char* path) {
  struct stat st;
  return sys::PathStatus(NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const char* path) {
  struct stat st;
  return sys::PathStatus(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectoryOneLevel(const char* path) {
  return sys::MakeDirectory(NativePath(path).c_str(), 0755) == 0;
}

void MoveFileReplacing(const char* from, const char* to) {
  const std::string target = NativePath(to);
  if (sys::Rename(NativePath(from).c_str(), target.c_str()) != 0) {
    throw OsError("cannot replace " + target);
  }
}

// Without allocating: it cleans up after failures, memory running out among
// them.
bool RemoveFile(const char* path) {
  char native[4096];
  size_t i = 0;
  for (; path[i] != '\0'; ++i) {
    if (i + 1 == sizeof native) return false;
    native[i] = path[i] == '\\' ? '/' : path[i];
  }
  native[i] = '\0';
  return sys::Unlink(native) == 0;
}

}  // namespace os
