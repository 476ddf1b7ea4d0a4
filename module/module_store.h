// The module store "Brimstave\qStave.des": digest check and update.
#pragma once

#include <cstdint>
#include <string_view>

// What the digest check found.
enum class StoreOutcome {
  kUpToDate,     // the file's MD5 is the module digest
  kNeedsUpdate,  // the file differs or is missing; its folder exists
  kNoDirectory,  // the file is missing and its folder neither exists nor can be made
  kNotSigned,    // keyed builds: the file matches but its signature is missing or wrong
};

// Compares the MD5 of the module file, as lower-case hex, with
// `module_digest` (already lower-cased by the manifest stage). A directory in
// place of the file counts as a missing file. When the file is missing,
// "Brimstave" is created (one level) unless it is a directory already. Throws
// os::OsError when an existing file cannot be opened or read.
StoreOutcome ModuleNeedsUpdate(std::string_view module_digest);

// The store's folder for a missing module file: kNeedsUpdate once "Brimstave"
// is a directory (made, one level, when it was not), kNoDirectory when it
// cannot be made.
StoreOutcome PrepareStoreDirectory();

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
