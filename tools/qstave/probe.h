// `qstave probe`: a player's start against an update server, up to but not
// including the load of the module, with every step reported.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "module/module_signature.h"
#include "tools/qstave/module_load.h"

struct ProbeOptions {
  std::string host;      // host or host:port, as built into the library
  std::string ini_path;  // the configuration file to read the identifier from
  std::string game_dir;  // the game folder whose module is compared; "" for none
  // The module key of the library a player runs: a module whose signature
  // does not verify with it is that player's message 6. Without one,
  // signatures are only reported. All zero: a library with the signature
  // check that holds no key, whose start ends with message 6 at once.
  std::optional<ModuleKey> key;
  // Loads the module the start would load, as the library does, and says how
  // that went (LoadModuleInChild); null when this probe cannot load one, which
  // its report and outcome then say.
  std::function<ModuleLoad(const std::string& module, const std::string& game_dir)> load_module;
};

struct ProbeResult {
  // 0: a player succeeds; 1: a player gets a message box; 2: a player
  // succeeds, but something is wrong (see the outcome).
  int exit_code = 1;
  // The last line: "success: ...", "warning: ..." or "message N: ...", or
  // "hang: ..." / "crash: ..." when the module's own start-up would stop a
  // player's game without a box (exit code 1).
  std::string outcome;
};

// Carries out the start against `options.host` as the library does, byte for
// byte and with the same clients, writing the report to `out`; reads the
// configuration file and the game folder's module but writes nothing.
// `progress`, when set, is told the bytes received so far of the download.
ProbeResult RunProbe(const ProbeOptions& options, std::ostream& out,
                     const std::function<void(uint64_t)>& progress = nullptr);
