#include "os/posix/native_path.h"

#include <limits.h>
#include <unistd.h>

namespace os {

std::string NativePath(const char* path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

std::string FullNativePath(const char* path) {
  std::string native = NativePath(path);
  if (native.empty() || native[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::string();
    native = std::string(cwd) + "/" + native;
  }
  return native;
}

}  // namespace os
