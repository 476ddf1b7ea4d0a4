// The library's identity record: what a qStave.dll is, readable from its file
// without running it. The library keeps it in a section of its own
// (kLibraryRecordSection) and reads its update host and its module key from
// it at run time, so a file whose record was rewritten in place behaves as
// one built with the new values. Every field has a fixed size and place, and
// nothing else in the file is derived from the host or the key.
//
// Layout (little-endian, kLibraryRecordSize bytes):
//   offset   0  magic    8 bytes, kLibraryRecordMagic
//   offset   8  format   uint32, kLibraryRecordFormat
//   offset  12  flags    uint32, kRecordSignatureCode or 0; no other bit is used
//   offset  16  version  32 bytes: the library's version text, NUL-padded
//   offset  48  host     256 bytes: the update host (host or host:port), at
//                        most 255 characters, NUL-padded
//   offset 304  key      32 bytes: the Ed25519 public key modules must be signed
//                        with; all zero when the library has none
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr char kLibraryRecordSection[] = ".qsid";
constexpr char kLibraryRecordMagic[9] = "qStaveID";  // 8 bytes; the NUL is not written
constexpr uint32_t kLibraryRecordFormat = 1;
// The library contains the module signature check: it loads only modules
// signed with the record's key (and none while the key is all zero).
constexpr uint32_t kRecordSignatureCode = 1;

constexpr size_t kRecordVersionSize = 32;
constexpr size_t kRecordHostSize = 256;
constexpr size_t kRecordKeySize = 32;
constexpr size_t kLongestUpdateHost = kRecordHostSize - 1;

struct LibraryRecord {
  char magic[8];
  uint32_t format;
  uint32_t flags;
  char version[kRecordVersionSize];
  char host[kRecordHostSize];
  uint8_t key[kRecordKeySize];
};

constexpr size_t kRecordVersionOffset = 16;
constexpr size_t kRecordHostOffset = 48;
constexpr size_t kRecordKeyOffset = 304;
constexpr size_t kLibraryRecordSize = 336;
static_assert(offsetof(LibraryRecord, version) == kRecordVersionOffset);
static_assert(offsetof(LibraryRecord, host) == kRecordHostOffset);
static_assert(offsetof(LibraryRecord, key) == kRecordKeyOffset);
static_assert(sizeof(LibraryRecord) == kLibraryRecordSize);

// What a record says.
struct LibraryIdentity {
  uint32_t format = 0;
  bool signature_code = false;
  std::string version;
  std::string host;
  bool has_key = false;  // signature code and a key that is not all zero
  std::array<uint8_t, kRecordKeySize> key{};
};

// Reads the record at the start of `bytes` (its section's data; what follows
// the record is ignored). Returns the reason it is damaged, or an empty string
// with `*identity` filled in: a wrong magic or format, flags it does not know,
// a version or host without its NUL or with bytes after it other than NUL, a
// host that CheckUpdateHost refuses, a key in a library without the signature
// code.
std::string DecodeLibraryRecord(std::string_view bytes, LibraryIdentity* identity);

// Why `host` cannot be the update host of the base URL "http://" + host +
// "/l2/stave/", or an empty string: it must be 1 to kLongestUpdateHost
// characters of letters, digits, ".", "-", "_", ":" and the brackets of an
// IPv6 address.
std::string CheckUpdateHost(std::string_view host);
