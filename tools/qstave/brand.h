// `qstave brand`: a prebuilt qStave.dll made into the library of one update
// server (and, with the signature check, of one module key) by rewriting its
// identity record (config/library_record.h) in the file. The library reads
// its host and key from the record at run time and nothing else in the file
// depends on them but the PE header's checksum, so a branded library is, byte
// for byte, the one a build configured with the same host and key links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/library_record.h"
#include "module/module_signature.h"

struct BrandRequest {
  std::string host;              // host or host:port
  std::optional<ModuleKey> key;  // only for a library with the signature check
  std::string from;              // the library to brand
  std::string out;               // the file to write; may be `from` itself
};

// Why `host` cannot be branded into a library, or "": anything CheckUpdateHost
// refuses, and a host that names no host or whose port is not 1 to 65535
// (every start of such a library would end with message 3).
std::string CheckBrandHost(const std::string& host);

// The library a bundle holds beside its tool: `program`'s folder, then
// library/qStave.dll, or library/keyed/qStave.dll (the one with the signature
// check) when a key is given.
std::filesystem::path BundledLibrary(const std::filesystem::path& program, bool keyed);

// Writes `request.out`: the library `request.from` with the record's host and
// key replaced and the PE header's CheckSum recomputed; no other byte changes.
// The file is written beside OUT, read back as `inspect` reads it and compared
// with what was asked (host, key, version, flags, every other byte), then
// renamed into place, so an OUT that exists is replaced in one step. Refuses
// a host CheckBrandHost refuses, a file that is not a qStave library, a key
// for a library without the signature check, no key for one with it, and an
// OUT that is a folder or not a regular file. False with `*error`, one line
// that says what to do; OUT is then as it was and no temporary file is left.
// True with `*branded`, the record as read back from OUT.
bool BrandLibrary(const BrandRequest& request, LibraryIdentity* branded, std::string* error);
