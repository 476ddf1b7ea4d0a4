// A qStave.dll as `qstave inspect` and `probe --dll` see it: what it is, read
// from its file without running it, from the identity record the library
// carries (config/library_record.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/library_record.h"
#include "module/module_signature.h"

// Reads the library at `path` and decodes its record. False with `*error`, one
// line that names the file and says why it is not a qStave library (cannot be
// read, not a 32-bit Windows DLL, no record, a damaged record).
bool ReadLibraryFile(const std::string& path, LibraryIdentity* identity, std::string* error);

// The same, keeping the file's bytes and where its record starts in them.
bool ReadLibraryFile(const std::string& path, LibraryIdentity* identity, std::string* bytes,
                     size_t* record_offset, std::string* error);

// A module key's short name: the first 16 hex digits of the SHA-256 of the
// key's 64 lower-case hex digits. The build prints the same at configure time
// (module/CMakeLists.txt).
std::string ModuleKeyFingerprint(const std::array<uint8_t, kRecordKeySize>& key);

// The record's key as the signature check takes it.
ModuleKey ModuleKeyOf(const LibraryIdentity& identity);

// The key as 64 lower-case hex digits.
std::string RecordKeyHex(const std::array<uint8_t, kRecordKeySize>& key);

// What inspect prints for a library: version, host, base URL, the signature
// check and the key, one "name: value" line each.
std::string DescribeLibrary(const LibraryIdentity& identity);
