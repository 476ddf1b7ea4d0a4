// Whether a protection module file would load in a player's game: the checks
// of a 32-bit Windows loader and of GetProcAddress(module, "doHandle"), made
// over the file's bytes without loading anything, so a file can be checked on
// any system before it is published.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How a player's 32-bit loader would take the module file's bytes.
struct ModuleCheck {
  bool ok = false;
  std::string reason;  // one line in English, e.g. "a 64-bit (PE32+) library: a 32-bit game cannot load it"; empty when ok
};

// Accepts a PE32 image for i386 with the DLL characteristic whose export
// directory, read through the section table, names "doHandle" (byte-exact)
// where the loader's binary search over the sorted names finds it, with an
// ordinal inside the function table; a forwarder counts as present. Refuses
// everything else with the first thing that fails, and names near misses
// ("DoHandle", "_doHandle@0", a C++-mangled doHandle) when doHandle is absent.
// Refuses an import table it cannot read. Reads only inside `bytes`, whatever
// they hold. Whether the imported libraries are there (ImportsOutsideWindows)
// and what only running the module shows (a DllMain that refuses the load) are
// not checked here.
ModuleCheck CheckModuleImage(std::string_view bytes);

// The libraries a module imports, as its import directory names them.
struct ModuleImports {
  std::vector<std::string> libraries;  // in the table's order
  std::string reason;                  // why the table cannot be read; empty when it can
};
ModuleImports ReadModuleImports(std::string_view bytes);

// Whether the loader finds `name` on every Windows a player may run without
// anyone shipping it: a library of the system folder, or an API set
// ("api-ms-win-...", "ext-ms-win-..."). Case-insensitive. Compilers' run-time
// libraries (libstdc++-6.dll, libgcc_s_dw2-1.dll, msvcp140.dll, ...) are not.
bool IsWindowsSystemLibrary(std::string_view name);

// The imports that are not Windows system libraries: each must lie in the
// player's game folder, or the loader refuses the module.
std::vector<std::string> ImportsOutsideWindows(const ModuleImports& imports);

// Why publishing the module would leave players without an import: the names
// of ImportsOutsideWindows that are not in `shipped` (the libraries the
// operator ships in the game folder, any letter case), with what to do; an
// empty string when there are none.
std::string CheckShippedImports(std::string_view bytes, const std::vector<std::string>& shipped);

// The file data of the section `name` (".qsid") of a 32-bit Windows DLL.
// Returns the reason when the file is no such DLL or has no such section, or
// an empty string with `*data` pointing into `bytes`.
std::string FindImageSection(std::string_view bytes, std::string_view name, std::string_view* data);

// What a tool that rewrites bytes of a 32-bit Windows DLL must mind in its
// headers.
struct ImageHeaderFields {
  size_t checksum_offset = 0;   // the file offset of the optional header's CheckSum
  bool has_certificate = false;  // the certificate table (data directory 4) is not empty:
                                 // an Authenticode signature, which any changed byte breaks
};
// Reads them; the reason when the file is no such DLL, or an empty string.
std::string ReadImageHeaderFields(std::string_view bytes, ImageHeaderFields* fields);
