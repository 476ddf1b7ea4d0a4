// The full path of a file name the OS layer is given, in UTF-16: the name is
// ANSI text, relative names are resolved against the current directory. The
// current directory is kept in UTF-16; asking for the full path in ANSI would
// turn every character outside the code page into '?'. Win32 only.
#pragma once

#include <cstddef>
#include <vector>

namespace os {

// The NUL-terminated full path of `path` in `*full`, and its length without
// the NUL; 0 when the system cannot form it. Plain vectors: std::wstring
// would link its whole instantiation into the library for these buffers.
// Throws std::bad_alloc when the path cannot be held in memory.
size_t FullWidePath(const char* path, std::vector<wchar_t>* full);

}  // namespace os
