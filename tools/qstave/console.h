// The console qstave writes to. The library has no console, so this is the
// tool's own, with a Win32 and a POSIX implementation picked by CMake.
#pragma once

namespace qstave {

// Standard error is a terminal (a console window on Windows), where a
// progress line can be redrawn in place; false when it goes to a file or pipe.
bool StandardErrorIsTerminal();

// The tool writes UTF-8 (the Russian texts of the message table among it).
// Where std::cout or std::cerr is a Windows console window, this makes it
// show those characters whatever the console's code page, by writing them
// through the wide console API; files and pipes, and every POSIX terminal,
// get the UTF-8 bytes unchanged. Call once, before anything is written.
void ShowUtf8OnConsole();

}  // namespace qstave
