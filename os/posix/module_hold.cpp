#include "os/module_hold.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>

#include "os/posix/native_path.h"

namespace os {

// POSIX has no share modes: nothing is held but the file. The full path is
// still worked out once and the loaded file compared with the held one.
struct ModuleHold::Folders {
  std::string full_path;
};

ModuleHold::ModuleHold() = default;
ModuleHold::ModuleHold(ModuleHold&& other) noexcept = default;
ModuleHold& ModuleHold::operator=(ModuleHold&& other) noexcept = default;
ModuleHold::~ModuleHold() = default;

ModuleHold ModuleHold::Open(const char* path) {
  ModuleHold hold;
  hold.folders_ = std::make_unique<Folders>();
  hold.folders_->full_path = FullNativePath(path);
  if (hold.folders_->full_path.empty()) throw OsError(std::string("cannot name ") + path);
  // The same file either way: nothing here keeps a folder in place, and the
  // load compares what it mapped with this file.
  hold.file_ = File::Open(path, Access::Read, Share::Read, Disposition::OpenExisting);
  return hold;
}

void* ModuleHold::Load() const {
  if (!IsOpen()) return nullptr;
  void* module = dlopen(folders_->full_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return nullptr;
  struct stat held;
  struct stat loaded;
  if (fstat(static_cast<int>(file_.handle_), &held) != 0 ||
      stat(folders_->full_path.c_str(), &loaded) != 0 || held.st_dev != loaded.st_dev ||
      held.st_ino != loaded.st_ino) {
    return nullptr;
  }
  return module;
}

}  // namespace os
