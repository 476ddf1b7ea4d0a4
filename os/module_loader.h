// Loading the protection module and resolving its entry point.
#pragma once

namespace os {

// Loads the library at `path` (ANSI text; relative names are resolved against
// the current directory). The loader is given the full path, so it never
// searches the host's application directory or the system's path for a copy
// of the same name. On Windows the full path is formed in UTF-16
// (GetFullPathNameW, LoadLibraryExW), so a current directory whose name holds
// characters outside the ANSI code page still names the right file.
// nullptr when the loader refuses it: missing, not a library for this
// process, or its own initialisation failed. The library is never unloaded.
// Throws std::bad_alloc when the path cannot be held in memory.
void* LoadModule(const char* path);

// The address of the export `name`, matched case-exactly; nullptr when absent.
void* FindExport(void* module, const char* name);

}  // namespace os
