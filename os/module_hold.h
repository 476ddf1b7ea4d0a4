// The module file of a library built with a module key, held from its
// signature check until the loader has mapped it, so that the file loaded is
// the file checked whatever other processes do meanwhile.
#pragma once

#include <memory>

#include "os/file.h"

namespace os {

class ModuleHold {
 public:
  ModuleHold();
  ModuleHold(ModuleHold&& other) noexcept;
  ModuleHold& operator=(ModuleHold&& other) noexcept;
  ModuleHold(const ModuleHold&) = delete;
  ModuleHold& operator=(const ModuleHold&) = delete;
  ~ModuleHold();

  // Opens the file `path` (against the current directory) for reading:
  // others may read but nobody may write, rename or remove it. Then works out
  // once the path it has now, every junction and link resolved, holds every
  // folder on that path below the volume's root so that none can be renamed
  // or removed, and makes sure the path still leads to the file held. Throws
  // OsError when the file cannot be opened, when a folder on the way is held
  // open by another program so as to rename it, or when the file moved in
  // between. (A folder that cannot be opened for another reason, such as no
  // right to list it, is left unheld; the load's own check below stands.)
  // POSIX has no share modes: there only the file is opened.
  static ModuleHold Open(const char* path);

  bool IsOpen() const { return file_.IsOpen(); }
  // The held file, for reading it; positioned at its start after Open.
  File& file() { return file_; }

  // Loads the library through the path worked out by Open, and then makes sure
  // the image the loader mapped comes from the held file (the same volume and
  // file id). nullptr when the loader refuses it, or the image is another
  // file's: its entry point must then never be called. The library is never
  // unloaded. Throws std::bad_alloc when a path cannot be held in memory.
  void* Load() const;

  // Releases the file and the folders. A read handle is closed without a
  // report: its close failing is of no consequence.
  void Close() { *this = ModuleHold(); }

 private:
  struct Folders;
  File file_;
  std::unique_ptr<Folders> folders_;  // the folders held, and the full path
};

}  // namespace os
