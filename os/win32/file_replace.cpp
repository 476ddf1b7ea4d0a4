// The replacing move of os/file.h, a unit of its own: only the keyed module
// store replaces a file, so a library built without a key links none of it.
#include <windows.h>

#include <string>

#include "os/file.h"

namespace os {

void MoveFileReplacing(const char* from, const char* to) {
  if (!MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw OsError(std::string("cannot replace ") + to);
  }
}

bool RemoveFile(const char* path) { return DeleteFileA(path) != 0; }

}  // namespace os
