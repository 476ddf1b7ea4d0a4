// The module store of a library built with a module key: the same digest
// check and update as module_store.h, and a module file is loaded only once
// its signature verifies with the key (module_signature.h).
//
// The bytes the loader maps are the bytes that were checked: the checked file
// stays open for reading without write sharing until the load has returned,
// and a downloaded body is checked in memory before the module file is
// touched, so a forged download never replaces a working module; and a body
// is written beside the module file and put in its place in one step, so a
// full disk never loses it either.
#pragma once

#include <cstdint>
#include <string_view>

#include "module/module_signature.h"
#include "module/module_store.h"

namespace os { class File; }

// As ModuleNeedsUpdate, reading the file once for its MD5 and its signature,
// opened without write sharing. kUpToDate only when the digest matches and
// the signature verifies with `key`; `*held` then keeps the file open.
// kNotSigned when the digest matches but the signature is missing or wrong.
// Throws os::OsError when an existing file cannot be opened (another process
// may hold it open for writing) or read.
StoreOutcome ModuleNeedsUpdate(std::string_view module_digest, const ModuleKey& key,
                               os::File* held);

// As UpdateModuleFile, but the body is received into memory and checked first:
// kNotSigned, with the module file untouched, when its signature is missing
// or wrong (a download that did not complete has none). Otherwise the body is
// written to "Brimstave\qStave.des.new" (created, no sharing), which then
// replaces the module file in one step. Throws os::OsError (or std::bad_alloc)
// when that file cannot be created, written or closed, or cannot replace the
// module file: the module file is then as it was, and the new file deleted.
UpdateOutcome UpdateModuleFile(std::string_view base_url, int32_t declared_size,
                               const ModuleKey& key);

// Opens the module file without write sharing and checks its signature; when
// it verifies, `*held` keeps the file open. Throws os::OsError when the file
// cannot be opened or read.
SignatureCheck HoldSignedModule(const ModuleKey& key, os::File* held);
