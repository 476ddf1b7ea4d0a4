// The console qstave writes to. The library has no console, so this is the
// tool's own, with a Win32 and a POSIX implementation picked by CMake.
#pragma once

namespace qstave {

// Standard error is a terminal (a console window on Windows), where a
// progress line can be redrawn in place; false when it goes to a file or pipe.
bool StandardErrorIsTerminal();

}  // namespace qstave
