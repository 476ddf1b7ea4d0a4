#include "tools/qstave/console.h"

#include <windows.h>

namespace qstave {

bool StandardErrorIsTerminal() {
  return GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
}

}  // namespace qstave
