// The console of a command-line program.
#pragma once

namespace os {

// Standard error is a terminal (a console window on Windows), where a
// progress line can be redrawn in place; false when it goes to a file or pipe.
bool StandardErrorIsTerminal();

}  // namespace os
