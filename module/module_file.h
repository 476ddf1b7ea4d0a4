// Where the protection module lives: in the game folder, and on the update
// server under the base URL. The store, the download and the hand-off all go
// by this one description.
#pragma once

struct ModuleFileDescription {
  const char* directory;      // the store's folder, relative to the current directory
  const char* path;           // the module file in it, relative to the current directory
  const char* download_path;  // the module's path under the base URL
};

constexpr ModuleFileDescription kModuleFile{"Brimstave", "Brimstave\\qStave.des",
                                            "rxm/qStave.des"};
