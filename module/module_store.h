// The module store "Brimstave\qStave.des": digest check and update.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the digest check found.
enum class StoreOutcome {
  kUpToDate,     // the file's MD5 is the module digest
  kNeedsUpdate,  // the file differs or is missing; its folder exists
  kNoDirectory,  // the file is missing and its folder neither exists nor can be made
  kNotSigned,    // keyed builds: the file matches but its signature is missing or wrong
};

// What the module store holds, seen before any file is read: the first step
// of every digest check, the library's and the operator's probe's alike.
enum class StoreEntry {
  kModuleFile,     // the module file is there: its digest decides
  kNoModuleFile,   // no module file; the store's folder is there
  kFolderAsFile,   // a folder has the module file's name, so an update cannot write one
                   // (only a look that changes nothing tells this apart)
  kNoFolder,       // no module file and no store folder, which a player's start makes
                   // (only a look that changes nothing)
  kFolderBlocked,  // no module file, and the store folder cannot be made: a file has its
                   // name, or making it failed
};

// The module store's `relative` path (kModuleFile.directory or .path) in the
// game folder `game_dir`, "" for the current directory, as the OS layer
// takes it ('\' between folders).
std::string ModuleStorePath(std::string_view game_dir, const char* relative);

// Looks at the module store in `game_dir` ("" for the current directory, as
// the library does). With `make_folder`, as a player's start: a missing store
// folder is made, one level, and a folder in the file's place counts as no
// module file. Without it nothing is changed, and the answer says what a
// start would find.
StoreEntry LookAtModuleStore(std::string_view game_dir, bool make_folder);

// The digest check's outcome for a store without a module file: kNoDirectory
// when its folder cannot be made, kNeedsUpdate otherwise.
StoreOutcome OutcomeWithoutModuleFile(StoreEntry entry);

// Compares the MD5 of the module file, as lower-case hex, with
// `module_digest` (already lower-cased by the manifest stage). A directory in
// place of the file counts as a missing file. When the file is missing,
// "Brimstave" is created (one level) unless it is a directory already. Throws
// os::OsError when an existing file cannot be opened or read.
StoreOutcome ModuleNeedsUpdate(std::string_view module_digest);

// How an update ended. The download's own outcome is not looked at: a file
// left empty or holding an error page fails at the load.
enum class UpdateOutcome {
  kDownloaded,      // the file was recreated and the download run into it
  kNoDeclaredSize,  // the manifest reply declared no size above 0; file untouched
  kNotSigned,       // keyed builds: the body's signature is missing or wrong; file untouched
};

// kNoDeclaredSize when `declared_size` is not above 0. Otherwise recreates the
// module file (no sharing, CREATE_ALWAYS) and downloads base_url +
// "rxm/qStave.des" into it. Throws os::OsError (or std::bad_alloc) when the
// file cannot be created, written or closed.
UpdateOutcome UpdateModuleFile(std::string_view base_url, int32_t declared_size);
