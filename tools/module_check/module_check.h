// Whether a protection module file would load in a player's game: the checks
// of a 32-bit Windows loader and of GetProcAddress(module, "doHandle"), made
// over the file's bytes without loading anything, so a file can be checked on
// any system before it is published.
#pragma once

#include <string>
#include <string_view>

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
// Reads only inside `bytes`, whatever they hold. What only running the module
// shows (a DllMain that refuses the load, missing imports) is not checked.
ModuleCheck CheckModuleImage(std::string_view bytes);
