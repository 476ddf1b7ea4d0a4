#include "os/console.h"

#include <unistd.h>

namespace os {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace os
