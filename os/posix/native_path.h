// The system's names (with '\' as separator, relative to the current
// directory) as POSIX paths.
#pragma once

#include <string>

namespace os {

// `path` with every '\' made '/'.
std::string NativePath(const char* path);

// NativePath made absolute against the current directory; an empty string
// when the current directory cannot be named. dlopen searches its library
// path for a name without a '/': a full path names exactly one file.
std::string FullNativePath(const char* path);

}  // namespace os
