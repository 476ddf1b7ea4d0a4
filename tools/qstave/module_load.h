// Loading a protection module as a player's library loads it, in a process of
// its own, so that whatever the module's start-up does cannot touch the tool:
// the module's DllMain runs, doHandle is never called. Windows only; the
// POSIX build reports that it did not try.
#pragma once

#include <string>

struct ModuleLoad {
  enum Outcome {
    kNotTried,      // this system cannot load a Windows module (`detail` says why)
    kLoaded,        // the loader returned a handle and doHandle resolves
    kRefused,       // the loader returned no handle (`detail`: the system's error)
    kNoEntryPoint,  // loaded, but GetProcAddress finds no doHandle
    kHung,          // the load did not return in time (`detail`: how long it was given)
    kCrashed,       // the process ended during the load (`detail`: how)
    kNoChild,       // the process to load it in could not be started (`detail`: why)
  };
  Outcome outcome = kNotTried;
  std::string detail;
};

// Writes `module` into a fresh temporary folder and loads it there, by its
// full path and with the call the library makes, from a child process (this
// program, run with kModuleLoadCommand) whose current directory is `game_dir`,
// or the temporary folder when `game_dir` is empty, so the loader looks for
// the module's imports where a player's would. Removes the folder afterwards.
ModuleLoad LoadModuleInChild(const std::string& module, const std::string& game_dir);

// The hidden command the child runs: `qstave __load-module FILE RESULT`.
// Loads FILE, writes the outcome to RESULT and ends without unloading it.
constexpr char kModuleLoadCommand[] = "__load-module";
int RunModuleLoadChild();
