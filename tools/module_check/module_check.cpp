#include "tools/module_check/module_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

// The layout is Microsoft's PE/COFF format: the MS-DOS header with e_lfanew,
// the "PE\0\0" signature, the COFF file header, the optional header with its
// data directories, the section table and the export directory. Every field is
// little-endian. Offsets and sizes come from a file nobody vouches for, so
// every one is widened to 64 bits and checked against the view before a read.
namespace {

constexpr size_t kDosHeaderSize = 64;
constexpr size_t kLfanewOffset = 0x3C;
constexpr size_t kCoffHeaderSize = 20;
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kCharacteristicExecutableImage = 0x0002;
constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr size_t kPe32SizeOfImageOffset = 56;
constexpr size_t kPe32SizeOfHeadersOffset = 60;
constexpr size_t kPe32ChecksumOffset = 64;
constexpr size_t kPe32DirectoryCountOffset = 92;
constexpr size_t kPe32DirectoriesOffset = 96;  // also the PE32 header's fixed part
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kExportDirectorySize = 40;
constexpr char kEntryName[] = "doHandle";
constexpr size_t kImportDescriptorSize = 20;
constexpr size_t kMostImportsRead = 1024;

// The near-miss diagnosis reads this many export names at most; real modules
// export a handful, and a hostile table should not cost more than that.
constexpr uint32_t kMostNamesDiagnosed = 4096;
// Names are shown and compared up to this length.
constexpr size_t kLongestNameRead = 256;

bool Fits(std::string_view bytes, uint64_t offset, uint64_t count) {
  return offset <= bytes.size() && count <= bytes.size() - offset;
}

// Reads at an offset the caller has checked with Fits.
uint16_t ReadU16(std::string_view bytes, uint64_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

uint32_t ReadU32(std::string_view bytes, uint64_t at) {
  return static_cast<uint32_t>(ReadU16(bytes, at)) | static_cast<uint32_t>(ReadU16(bytes, at + 2)) << 16;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

std::string ByteCount(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// A name from the file as it can be shown on one line: printable ASCII kept,
// every other byte as \xNN, long names shortened.
std::string Printable(std::string_view name) {
  constexpr size_t kShown = 64;
  std::string out;
  for (size_t i = 0; i < name.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  if (name.size() > kShown) out += "...";
  return out;
}

// What a file that is no PE image at all looks like, for the reason.
std::string DescribeNonImage(std::string_view bytes) {
  if (bytes.empty()) return "an empty file, not a library";
  if (bytes.substr(0, 4) == "\x7F" "ELF") return "a Linux or Unix (ELF) binary, not a Windows library";
  if (bytes.substr(0, 4) == "PK\x03\x04") return "a ZIP archive, not a library";
  const size_t first = bytes.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && bytes[first] == '<') {
    return "text that looks like an HTML or XML page, not a library";
  }
  return "not a Windows library: it does not start with the MZ signature";
}

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case 0x8664: return "x64";
    case 0xAA64: return "ARM64";
    case 0x01C0: return "ARM";
    case 0x01C4: return "ARM Thumb-2";
    case 0x0200: return "Itanium";
    default: return "another processor";
  }
}

std::string Truncated(std::string_view bytes, const char* part) {
  return "truncated: the file (" + ByteCount(bytes.size()) + ") ends inside its " + part;
}

// Where the loader puts a section's file data: `size` bytes at `rva`, read
// from `offset` in the file. What lies past them in memory is zero fill.
struct MappedRange {
  uint64_t rva;
  uint64_t size;
  uint64_t offset;
};

// The image as far as the export lookup needs it.
struct Image {
  std::string_view bytes;
  std::vector<MappedRange> ranges;  // each section, then the headers
  std::vector<std::string_view> section_names;  // as in the table, NUL padding removed
  uint32_t export_rva = 0;
  uint32_t import_rva = 0;
  uint64_t checksum_offset = 0;
  bool has_certificate = false;

  // The file bytes the loader maps at `rva` and after it, up to the end of
  // that range's file data; empty when no file data lies there.
  std::string_view At(uint64_t rva) const {
    for (const MappedRange& range : ranges) {
      if (rva < range.rva || rva - range.rva >= range.size) continue;
      const uint64_t offset = range.offset + (rva - range.rva);
      if (offset >= bytes.size()) return {};
      const uint64_t available = std::min<uint64_t>(range.size - (rva - range.rva), bytes.size() - offset);
      return bytes.substr(offset, available);
    }
    return {};
  }

  std::optional<uint32_t> U32At(uint64_t rva) const {
    const std::string_view at = At(rva);
    if (at.size() < 4) return std::nullopt;
    return ReadU32(at, 0);
  }

  std::optional<uint16_t> U16At(uint64_t rva) const {
    const std::string_view at = At(rva);
    if (at.size() < 2) return std::nullopt;
    return ReadU16(at, 0);
  }

  // The NUL-terminated name at `rva`, read up to kLongestNameRead bytes;
  // nullopt when it is not all in the file or runs longer.
  std::optional<std::string_view> NameAt(uint64_t rva) const {
    const std::string_view at = At(rva).substr(0, kLongestNameRead + 1);
    const size_t end = at.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    return at.substr(0, end);
  }
};

// The MS-DOS, PE, COFF and optional headers and the section table, as the
// loader takes them before it maps anything. Returns the reason to refuse,
// or an empty string with `image` filled in.
std::string ReadHeaders(std::string_view bytes, Image* image) {
  if (bytes.size() < 2 || bytes.substr(0, 2) != "MZ") return DescribeNonImage(bytes);
  if (bytes.size() < kDosHeaderSize) {
    return "truncated: " + ByteCount(bytes.size()) + ", too short for the 64-byte MZ header";
  }
  const uint32_t lfanew = ReadU32(bytes, kLfanewOffset);
  if (!Fits(bytes, lfanew, 4)) {
    return "e_lfanew (" + Hex(lfanew) + ") points past the end of the file (" + ByteCount(bytes.size()) + ")";
  }
  if (bytes.substr(lfanew, 4) != std::string_view("PE\0\0", 4)) {
    return "no PE signature at e_lfanew (" + Hex(lfanew) +
           "): an MS-DOS or 16-bit program, not a 32-bit Windows library";
  }

  const uint64_t coff = lfanew + uint64_t{4};
  if (!Fits(bytes, coff, kCoffHeaderSize)) return Truncated(bytes, "COFF file header");
  const uint16_t machine = ReadU16(bytes, coff);
  const uint16_t section_count = ReadU16(bytes, coff + 2);
  const uint16_t optional_size = ReadU16(bytes, coff + 16);
  const uint16_t characteristics = ReadU16(bytes, coff + 18);

  const uint64_t optional = coff + kCoffHeaderSize;
  if (optional_size < 2) return "no optional header: an object file, not a library";
  if (!Fits(bytes, optional, 2)) return Truncated(bytes, "optional header");
  const uint16_t magic = ReadU16(bytes, optional);
  if (magic == kMagicPe32Plus) return "a 64-bit (PE32+) library: a 32-bit game cannot load it";
  if (magic != kMagicPe32) return "optional header magic " + Hex(magic) + " is not PE32's (0x10B)";
  if (machine != kMachineI386) {
    return "built for " + MachineName(machine) + " (machine " + Hex(machine) +
           "), not i386: a 32-bit game cannot load it";
  }
  if (!(characteristics & kCharacteristicExecutableImage)) {
    return "not marked as an executable image: an object file or an unfinished link, not a library";
  }
  // LoadLibrary maps an executable too, but never runs its entry point, so
  // its run-time would be left unstarted when doHandle is called.
  if (!(characteristics & kCharacteristicDll)) {
    return "an executable, not a DLL: its COFF header lacks the DLL characteristic";
  }
  if (optional_size < kPe32DirectoriesOffset) {
    return "an optional header of " + ByteCount(optional_size) + ", too short for PE32 (96 bytes)";
  }
  if (!Fits(bytes, optional, optional_size)) return Truncated(bytes, "optional header");

  const uint64_t table = optional + optional_size;
  if (!Fits(bytes, table, uint64_t{section_count} * kSectionHeaderSize)) {
    return Truncated(bytes, "section table");
  }
  image->bytes = bytes;
  const uint32_t image_size = ReadU32(bytes, optional + kPe32SizeOfImageOffset);
  for (uint64_t entry = table; entry < table + uint64_t{section_count} * kSectionHeaderSize;
       entry += kSectionHeaderSize) {
    const std::string_view name = bytes.substr(entry, 8);
    const uint32_t virtual_size = ReadU32(bytes, entry + 8);
    const uint32_t rva = ReadU32(bytes, entry + 12);
    const uint32_t raw_size = ReadU32(bytes, entry + 16);
    const uint32_t raw_offset = ReadU32(bytes, entry + 20);
    // The loader refuses an image whose sections' data the file does not
    // hold whole: the usual sign of a download cut short.
    if (raw_size != 0 && !Fits(bytes, raw_offset, raw_size)) {
      const std::string shown = Printable(name.substr(0, name.find('\0')));
      return "truncated: section " + (shown.empty() ? "(unnamed)" : shown) + " ends at byte " +
             std::to_string(uint64_t{raw_offset} + raw_size) + ", past the end of the file (" +
             ByteCount(bytes.size()) + ")";
    }
    // Nor one with a section that ends past SizeOfImage (both counted in
    // whole 4 KiB pages, as the loader maps them): it would not fit in the
    // memory the loader reserves.
    const auto pages = [](uint64_t size) { return (size + 0xFFF) & ~uint64_t{0xFFF}; };
    if (uint64_t{rva} + pages(virtual_size == 0 ? raw_size : virtual_size) > pages(image_size)) {
      const std::string shown = Printable(name.substr(0, name.find('\0')));
      return "section " + (shown.empty() ? "(unnamed)" : shown) + " ends past the image's size (" +
             Hex(image_size) + "): the loader refuses it";
    }
    const uint32_t mapped = virtual_size == 0 ? raw_size : std::min(virtual_size, raw_size);
    image->ranges.push_back({rva, mapped, raw_offset});
    image->section_names.push_back(name.substr(0, name.find('\0')));
  }
  // The headers are mapped at RVA 0; listed last, so that where a careless
  // SizeOfHeaders reaches into a section, the section's data is what is read.
  image->ranges.push_back({0, ReadU32(bytes, optional + kPe32SizeOfHeadersOffset), 0});

  const uint32_t directory_count = ReadU32(bytes, optional + kPe32DirectoryCountOffset);
  if (directory_count >= 1 && optional_size >= kPe32DirectoriesOffset + 8) {
    image->export_rva = ReadU32(bytes, optional + kPe32DirectoriesOffset);
  }
  if (directory_count >= 2 && optional_size >= kPe32DirectoriesOffset + 16) {
    image->import_rva = ReadU32(bytes, optional + kPe32DirectoriesOffset + 8);
  }
  if (directory_count >= 5 && optional_size >= kPe32DirectoriesOffset + 40) {
    const uint64_t certificate = optional + kPe32DirectoriesOffset + 32;
    image->has_certificate = ReadU32(bytes, certificate) != 0 || ReadU32(bytes, certificate + 4) != 0;
  }
  image->checksum_offset = optional + kPe32ChecksumOffset;
  return std::string();
}

// strcmp(kEntryName, name at `rva`) as the loader's lookup runs it, reading
// the name only as far as the comparison goes: <0, 0 or >0, or nullopt when
// it runs out of the file's data first.
std::optional<int> CompareWithEntryName(const Image& image, uint64_t rva) {
  const std::string_view name = image.At(rva);
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char wanted = static_cast<unsigned char>(kEntryName[i]);
    const unsigned char found = static_cast<unsigned char>(name[i]);
    if (wanted != found) return wanted < found ? -1 : 1;
    if (wanted == '\0') return 0;
  }
  return std::nullopt;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The plain name inside the decorations compilers add: MSVC's C++ mangling
// "?name@@...", g++'s "_Z<length><name>...", the "_" of cdecl and stdcall,
// the "@" of fastcall and the "@<argument bytes>" of stdcall and fastcall.
std::string_view Undecorated(std::string_view name) {
  if (name.size() > 1 && name[0] == '?') return name.substr(1, name.find('@', 1) - 1);
  for (std::string_view itanium : {"__Z", "_Z"}) {
    if (name.substr(0, itanium.size()) != itanium) continue;
    std::string_view rest = name.substr(itanium.size());
    size_t digits = 0;
    size_t length = 0;
    while (digits < rest.size() && digits < 4 && rest[digits] >= '0' && rest[digits] <= '9') {
      length = length * 10 + static_cast<size_t>(rest[digits++] - '0');
    }
    if (digits > 0 && length > 0 && length <= rest.size() - digits) return rest.substr(digits, length);
  }
  if (!name.empty() && (name[0] == '_' || name[0] == '@')) name.remove_prefix(1);
  const size_t at = name.rfind('@');
  if (at != std::string_view::npos && AllDigits(name.substr(at + 1))) name = name.substr(0, at);
  return name;
}

// Why the lookup missed, for the operator: doHandle present but unsorted, a
// near miss in case or decoration, or the names that are there.
std::string DescribeMiss(const Image& image, uint32_t names, uint32_t name_count) {
  if (name_count == 0) return "exports nothing by name (ordinals only), so the loader finds no doHandle";
  std::optional<std::string_view> near_miss;
  std::vector<std::string_view> shown;
  for (uint32_t i = 0; i < name_count && i < kMostNamesDiagnosed; ++i) {
    const std::optional<uint32_t> rva = image.U32At(names + uint64_t{4} * i);
    if (!rva) break;
    const std::optional<std::string_view> name = image.NameAt(*rva);
    if (!name) continue;
    if (*name == kEntryName) {
      return "exports doHandle, but its export names are not in sorted order, so the loader's "
             "binary search misses it";
    }
    if (!near_miss && EqualsIgnoringAsciiCase(Undecorated(*name), kEntryName)) near_miss = name;
    if (shown.size() < 3) shown.push_back(*name);
  }

  if (near_miss) {
    const std::string name = Printable(*near_miss);
    const std::string_view plain = Undecorated(*near_miss);
    if (plain.size() == near_miss->size()) {
      return "exports " + name + ", but the loader looks for doHandle, case-sensitively";
    }
    return "exports " + name + ", a decorated name, but the loader looks for the plain name doHandle" +
           (plain == kEntryName ? "" : ", case-sensitively");
  }
  std::string listed;
  for (const std::string_view name : shown) listed += (listed.empty() ? "" : ", ") + Printable(name);
  if (name_count > shown.size()) listed += " and " + std::to_string(name_count - shown.size()) + " more";
  return "does not export doHandle (its export names: " + listed + ")";
}

// GetProcAddress(module, "doHandle"): the export directory, a binary search of
// its name table, the name's ordinal and its function table entry. Returns the
// reason it fails, or an empty string.
std::string FindEntry(const Image& image) {
  if (image.export_rva == 0) return "no export table: it exports nothing, so the loader finds no doHandle";
  const std::string_view directory = image.At(image.export_rva);
  if (directory.size() < kExportDirectorySize) {
    return "its export directory (RVA " + Hex(image.export_rva) + ") lies outside the file's data";
  }
  const uint32_t function_count = ReadU32(directory, 20);
  const uint32_t name_count = ReadU32(directory, 24);
  const uint32_t functions = ReadU32(directory, 28);
  const uint32_t names = ReadU32(directory, 32);
  const uint32_t ordinals = ReadU32(directory, 36);

  int64_t low = 0;
  int64_t high = int64_t{name_count} - 1;
  int64_t found = -1;
  while (low <= high && found < 0) {
    const int64_t middle = (low + high) / 2;
    const std::optional<uint32_t> name = image.U32At(names + uint64_t{4} * middle);
    if (!name) return "its export name table (RVA " + Hex(names) + ") lies outside the file's data";
    const std::optional<int> order = CompareWithEntryName(image, *name);
    if (!order) return "an export name (RVA " + Hex(*name) + ") lies outside the file's data";
    if (*order == 0) found = middle;
    if (*order < 0) high = middle - 1;
    if (*order > 0) low = middle + 1;
  }
  if (found < 0) return DescribeMiss(image, names, name_count);

  const std::optional<uint16_t> ordinal = image.U16At(ordinals + uint64_t{2} * found);
  if (!ordinal) return "its export ordinal table (RVA " + Hex(ordinals) + ") lies outside the file's data";
  if (*ordinal >= function_count) {
    return "doHandle's ordinal index " + std::to_string(*ordinal) + " lies outside the function table (" +
           std::to_string(function_count) + (function_count == 1 ? " entry)" : " entries)");
  }
  const std::optional<uint32_t> function = image.U32At(functions + uint64_t{4} * *ordinal);
  if (!function) return "its export function table (RVA " + Hex(functions) + ") lies outside the file's data";
  // An address inside the export directory is a forwarder ("OTHER.name"):
  // GetProcAddress follows it, so it counts as present like any other.
  if (*function == 0) return "doHandle's entry in the export function table is empty";
  return std::string();
}

// The names of the libraries in the import directory: 20-byte descriptors
// up to an all-zero one, each naming its library at offset 12. Returns the
// reason the table cannot be read, or an empty string.
std::string ReadImports(const Image& image, std::vector<std::string>* names) {
  if (image.import_rva == 0) return std::string();
  for (uint64_t entry = image.import_rva;; entry += kImportDescriptorSize) {
    const std::string_view descriptor = image.At(entry).substr(0, kImportDescriptorSize);
    if (descriptor.size() < kImportDescriptorSize) {
      return "its import table (RVA " + Hex(image.import_rva) + ") lies outside the file's data";
    }
    if (descriptor.find_first_not_of('\0') == std::string_view::npos) return std::string();
    if (names->size() >= kMostImportsRead) return "its import table names more than 1024 libraries";
    const std::optional<std::string_view> name = image.NameAt(ReadU32(descriptor, 12));
    if (!name || name->empty()) {
      return "an imported library's name (import table entry " + std::to_string(names->size() + 1) +
             ") lies outside the file's data";
    }
    names->emplace_back(*name);
  }
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

}  // namespace

bool IsWindowsSystemLibrary(std::string_view name) {
  // Libraries every supported Windows (7 and later) holds in its system
  // folder; a module may import them and nothing needs to ship them. The C and
  // C++ run-times of compilers (msvcr*, msvcp*, vcruntime*, libgcc_s_*,
  // libstdc++-*, libwinpthread-*) are not among them: the game folder must
  // hold those.
  static const char* const kSystemLibraries[] = {
      "advapi32.dll", "avrt.dll",     "bcrypt.dll",   "cfgmgr32.dll", "comctl32.dll",
      "comdlg32.dll", "crypt32.dll",  "d3d9.dll",     "d3d11.dll",    "dbghelp.dll",
      "ddraw.dll",    "dinput8.dll",  "dnsapi.dll",   "dsound.dll",   "dwmapi.dll",
      "dxgi.dll",     "gdi32.dll",    "gdiplus.dll",  "glu32.dll",    "hid.dll",
      "imagehlp.dll", "imm32.dll",    "iphlpapi.dll", "kernel32.dll", "kernelbase.dll",
      "mpr.dll",      "msimg32.dll",  "msvcrt.dll",   "mswsock.dll",  "ncrypt.dll",
      "netapi32.dll", "ntdll.dll",    "ole32.dll",    "oleaut32.dll", "opengl32.dll",
      "powrprof.dll", "psapi.dll",    "rpcrt4.dll",   "secur32.dll",  "setupapi.dll",
      "shell32.dll",  "shlwapi.dll",  "urlmon.dll",   "user32.dll",   "userenv.dll",
      "usp10.dll",    "uxtheme.dll",  "version.dll",  "winhttp.dll",  "wininet.dll",
      "winmm.dll",    "winspool.drv", "wintrust.dll", "wldap32.dll",  "ws2_32.dll",
      "wsock32.dll",  "wtsapi32.dll",
  };
  std::string lower = LowerAscii(name);
  // The loader adds ".dll" to a name without an extension.
  if (lower.find('.') == std::string::npos) lower += ".dll";
  // API sets: names the loader maps onto system libraries itself.
  if (lower.rfind("api-ms-win-", 0) == 0 || lower.rfind("ext-ms-win-", 0) == 0) return true;
  for (const char* system : kSystemLibraries) {
    if (lower == system) return true;
  }
  return false;
}

ModuleImports ReadModuleImports(std::string_view bytes) {
  ModuleImports imports;
  Image image;
  imports.reason = ReadHeaders(bytes, &image);
  if (imports.reason.empty()) imports.reason = ReadImports(image, &imports.libraries);
  if (!imports.reason.empty()) imports.libraries.clear();
  return imports;
}

std::vector<std::string> ImportsOutsideWindows(const ModuleImports& imports) {
  std::vector<std::string> outside;
  for (const std::string& name : imports.libraries) {
    if (!IsWindowsSystemLibrary(name)) outside.push_back(name);
  }
  return outside;
}

std::string CheckShippedImports(std::string_view bytes, const std::vector<std::string>& shipped) {
  const ModuleImports imports = ReadModuleImports(bytes);
  if (!imports.reason.empty()) return imports.reason;
  std::string missing;
  size_t count = 0;
  for (const std::string& name : ImportsOutsideWindows(imports)) {
    bool is_shipped = false;
    for (const std::string& ships : shipped) is_shipped = is_shipped || LowerAscii(ships) == LowerAscii(name);
    if (is_shipped) continue;
    missing += (missing.empty() ? "" : ", ") + name;
    ++count;
  }
  if (count == 0) return std::string();
  return "it imports " + missing + (count == 1 ? ", which is not a Windows system library" :
                                                 ", which are not Windows system libraries") +
         ": a player's loader refuses the module unless the game folder holds " +
         (count == 1 ? "it" : "them") +
         ". Build the module without run-time DLLs (mingw g++: -static; gcc: -static-libgcc), "
         "or, when the game ships " + (count == 1 ? "it" : "them") + ", name each with --shipped NAME.dll";
}

std::string FindImageSection(std::string_view bytes, std::string_view name, std::string_view* data) {
  Image image;
  const std::string reason = ReadHeaders(bytes, &image);
  if (!reason.empty()) return reason;
  for (size_t i = 0; i < image.section_names.size(); ++i) {
    if (image.section_names[i] != name) continue;
    const MappedRange& range = image.ranges[i];
    *data = range.offset < bytes.size() ? bytes.substr(range.offset, range.size) : std::string_view();
    return std::string();
  }
  return "it has no section " + std::string(name);
}

std::string ReadImageHeaderFields(std::string_view bytes, ImageHeaderFields* fields) {
  Image image;
  const std::string reason = ReadHeaders(bytes, &image);
  if (!reason.empty()) return reason;
  fields->checksum_offset = static_cast<size_t>(image.checksum_offset);
  fields->has_certificate = image.has_certificate;
  return std::string();
}

ModuleCheck CheckModuleImage(std::string_view bytes) {
  Image image;
  std::string reason = ReadHeaders(bytes, &image);
  if (reason.empty()) reason = FindEntry(image);
  std::vector<std::string> imports;
  if (reason.empty()) reason = ReadImports(image, &imports);
  ModuleCheck check;
  check.ok = reason.empty();
  check.reason = std::move(reason);
  return check;
}
