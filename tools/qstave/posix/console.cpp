#include "tools/qstave/console.h"

#include <unistd.h>

namespace qstave {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace qstave
