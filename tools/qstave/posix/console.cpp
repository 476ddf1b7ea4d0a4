#include "tools/qstave/console.h"

#include <unistd.h>

namespace qstave {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// A POSIX terminal takes the bytes as they are; a UTF-8 locale shows them.
void ShowUtf8OnConsole() {}

}  // namespace qstave
