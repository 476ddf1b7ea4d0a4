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

  // Works out the full path of `path` once (against the current directory),
  // opens every folder on it below the volume's root so that none of them can
  // be renamed or removed while held (a folder that cannot be opened is left
  // unheld; the load's own check below still stands), then the file itself
  // for reading, others may read but nobody may write, rename or remove it.
  // Throws OsError when the file cannot be opened.
  static ModuleHold Open(const char* path);

  bool IsOpen() const;
  // The held file, for reading it; positioned at its start after Open.
  File& file();

  // Loads the library through the path worked out by Open, and then makes sure
  // the image the loader mapped comes from the held file (the same volume and
  // file id). nullptr when the loader refuses it, or the image is another
  // file's: its entry point must then never be called. The library is never
  // unloaded. Throws std::bad_alloc when a path cannot be held in memory.
  void* Load() const;

  // Releases the file and the folders. A failure to close the read handle
  // is of no consequence and is not reported.
  void Close();

 private:
  struct Folders;
  File file_;
  std::unique_ptr<Folders> folders_;  // the folders held, and the full path
};

}  // namespace os
