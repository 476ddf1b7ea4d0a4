// The module store of a library built with a module key: the same digest
// check and update as module_store.h, and a module file is loaded only once
// its signature verifies with the key, binds the manifest's handoff value and
// payload lines, and (for a download) is no older than the valid module the
// library held before (module_signature.h).
//
// The bytes the loader maps are the bytes that were checked: the checked file
// and every folder above it stay held (os/module_hold.h) until the load has
// returned, the load goes through the full path worked out once, and the
// loaded image must come from the held file;
// and a downloaded body is checked in memory before the module file is
// touched, so a forged download never replaces a working module; and a body
// is written beside the module file and put in its place in one step, so a
// full disk never loses it either.
#pragma once

#include <cstdint>
#include <string_view>

#include "module/module_signature.h"
#include "module/module_store.h"
#include "update/manifest.h"

namespace os { class ModuleHold; }

// As ModuleNeedsUpdate, reading the file once for its signature (and its MD5,
// which a valid signature's trailer gives; twice when the signature does not
// verify), opened without write sharing. kUpToDate only when the digest matches, the
// signature verifies with `key` and binds `manifest`; `*held` then keeps the
// file open. kNotSigned when the digest matches but the signature is missing,
// wrong or binds another manifest. `*held_sequence` receives the sequence of
// a file whose signature verifies, whatever it binds (0 when there is none):
// an update must not go below it. Throws os::OsError when an existing file
// cannot be opened (another process may hold it open for writing) or read.
StoreOutcome ModuleNeedsUpdate(const Manifest& manifest, const ModuleKey& key,
                               os::ModuleHold* held, uint64_t* held_sequence);

// As UpdateModuleFile, but the body is received into memory and checked first
// (CheckModuleFor): kNotSigned, with the module file untouched, when its
// signature is missing or wrong (a download that did not complete has none),
// binds another manifest, or its sequence is below `least_sequence`.
// Otherwise the body is written to "Brimstave\qStave.des.new" (created, no
// sharing), which then replaces the module file in one step. Throws
// os::OsError (or std::bad_alloc) when that file cannot be created, written or
// closed, or cannot replace the module file: the module file is then as it
// was, and the new file deleted.
UpdateOutcome UpdateModuleFile(std::string_view base_url, int32_t declared_size,
                               const ModuleKey& key, const Manifest& manifest,
                               uint64_t least_sequence);

// Opens the module file without write sharing and checks its signature, the
// manifest it binds and that its sequence is not below `least_sequence` (the
// file just downloaded must still be the one checked in memory: nothing older
// may have taken its place since); when all hold, `*held` keeps the file
// open. Throws os::OsError when the file cannot be opened or read.
SignatureCheck HoldSignedModule(const ModuleKey& key, const Manifest& manifest,
                                uint64_t least_sequence, os::ModuleHold* held);
