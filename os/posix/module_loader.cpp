#include "os/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>

namespace os {

void* LoadModule(const char* path) {
  std::string native(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  // dlopen searches its library path for a name without a '/'; a full path
  // names exactly one file.
  if (native.empty() || native[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return nullptr;
    native = std::string(cwd) + "/" + native;
  }
  return dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindExport(void* module, const char* name) { return dlsym(module, name); }

}  // namespace os
