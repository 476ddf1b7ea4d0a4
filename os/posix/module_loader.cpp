#include "os/module_loader.h"

#include <dlfcn.h>

#include <string>

#include "os/posix/native_path.h"

namespace os {

void* LoadModule(const char* path) {
  const std::string full = FullNativePath(path);
  if (full.empty()) return nullptr;
  return dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindExport(void* module, const char* name) { return dlsym(module, name); }

}  // namespace os
