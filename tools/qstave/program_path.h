// Where the running qstave is: the tool's own, with a Win32 and a POSIX
// implementation picked by CMake.
#pragma once

#include <filesystem>

namespace qstave {

// The full path of the running program's file (qstave, qstave.exe); empty
// when the system does not say.
std::filesystem::path ProgramPath();

}  // namespace qstave
