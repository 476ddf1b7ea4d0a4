// The module check over any bytes: `publish` and `probe` run it on files and
// downloads from anywhere.
//
// Oracles:
// - it reads only inside the bytes (AddressSanitizer, exact-size buffer) and
//   answers the same twice;
// - a refusal always says why, and a file taken is taken with anything
//   appended (the loader maps the image and ignores what follows it, which is
//   how a signature trailer rides along);
// - a file taken really exports doHandle: a plain walk of the PE headers,
//   written here from the format (no binary search, no shared code), finds
//   the name "doHandle" among the export names with an ordinal inside the
//   function table, in a PE32 i386 DLL.
#include <cstdint>
#include <cstring>
#include <string>

#include "module/module_signature.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_support.h"
#include "tools/module_check/module_check.h"

namespace {

struct Bytes {
  const std::string& b;
  bool Has(uint64_t at, uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
  uint32_t U16(uint64_t at) const {
    return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
  }
  uint32_t U32(uint64_t at) const { return U16(at) | U16(at + 2) << 16; }
};

// The file offset of `rva`: in the first section (in table order) whose file
// data the loader maps there (its raw size, cut to its virtual size when that
// is given), else in the headers; -1 when no file data lies there.
int64_t OffsetOf(const Bytes& f, uint64_t sections, uint32_t count, uint32_t rva,
                 uint32_t headers_size) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t s = sections + 40ull * i;
    if (!f.Has(s, 40)) return -1;
    const uint32_t virtual_size = f.U32(s + 8);
    const uint32_t address = f.U32(s + 12);
    const uint32_t raw_size = f.U32(s + 16);
    const uint32_t raw_at = f.U32(s + 20);
    const uint64_t data = virtual_size == 0 || virtual_size > raw_size ? raw_size : virtual_size;
    if (rva >= address && rva - address < data) return int64_t{raw_at} + (rva - address);
  }
  return rva < headers_size ? int64_t{rva} : -1;
}

bool PlainlyExportsDoHandle(const std::string& file) {
  const Bytes f{file};
  if (!f.Has(0, 0x40) || file[0] != 'M' || file[1] != 'Z') return false;
  const uint64_t pe = f.U32(0x3C);
  if (!f.Has(pe, 24) || file.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return false;
  const uint32_t machine = f.U16(pe + 4);
  const uint32_t section_count = f.U16(pe + 6);
  const uint32_t optional_size = f.U16(pe + 20);
  const uint32_t characteristics = f.U16(pe + 22);
  if (machine != 0x14C || (characteristics & 0x2000) == 0) return false;
  const uint64_t optional = pe + 24;
  if (!f.Has(optional, 104) || f.U16(optional) != 0x10B || f.U32(optional + 92) < 1) return false;
  const uint32_t export_rva = f.U32(optional + 96);
  const uint32_t headers = f.U32(optional + 60);
  const uint64_t sections = optional + optional_size;
  const auto offset_of = [&](uint32_t rva) { return OffsetOf(f, sections, section_count, rva, headers); };

  const int64_t directory = offset_of(export_rva);
  if (directory < 0 || !f.Has(static_cast<uint64_t>(directory), 40)) return false;
  const uint32_t function_count = f.U32(directory + 20);
  const uint32_t name_count = f.U32(directory + 24);
  const int64_t names = offset_of(f.U32(directory + 32));
  const int64_t ordinals = offset_of(f.U32(directory + 36));
  if (names < 0 || ordinals < 0) return false;
  for (uint32_t i = 0; i < name_count; ++i) {
    if (!f.Has(static_cast<uint64_t>(names) + 4ull * i, 4)) return false;
    const int64_t name = offset_of(f.U32(names + 4ull * i));
    if (name < 0 || !f.Has(static_cast<uint64_t>(name), 9)) continue;
    if (std::memcmp(file.data() + name, "doHandle", 9) != 0) continue;
    if (!f.Has(static_cast<uint64_t>(ordinals) + 2ull * i, 2)) return false;
    if (f.U16(ordinals + 2ull * i) < function_count) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  const ExactBuffer exact(file);
  const ModuleCheck check = CheckModuleImage(exact.view());
  const ModuleCheck again = CheckModuleImage(exact.view());
  FUZZ_CHECK(check.ok == again.ok && check.reason == again.reason);
  FUZZ_CHECK(check.ok == check.reason.empty());
  if (!check.ok) return 0;

  FUZZ_CHECK(PlainlyExportsDoHandle(file));
  const std::string appended = file + std::string(kSignatureTrailerSize - 8, '\x5A') +
                               std::string(kSignatureMarker, kSignatureMarkerSize);
  FUZZ_CHECK(CheckModuleImage(appended).ok);
  return 0;
}
