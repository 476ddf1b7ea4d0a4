#include "tools/module_check/module_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "os/module_loader.h"
#include "tests/support/test_support.h"

// QSTAVE_WIN32_TEST_MODULES: the folder of the win32 tree's test modules,
// defined when that tree is at hand. QSTAVE_WINDOWS_LOADER: defined where
// os::LoadModule is the Windows loader (the tests run under Wine).

namespace {

// The fields of a small PE32 image the cases vary; the defaults give a DLL
// for i386 that exports doHandle.
struct ImageFields {
  uint16_t machine = 0x14C;
  uint16_t characteristics = 0x2102;  // executable image, 32-bit machine, DLL
  uint16_t magic = 0x10B;
  bool export_table = true;
  std::vector<std::string> names = {"doHandle"};  // in table order, unsorted if so given
  std::vector<uint16_t> ordinals;                 // empty: 0, 1, 2, ...
  uint32_t function_count = 0;                    // 0: one per name
  bool forwarders = false;  // every function entry forwards to "kernel32.GetTickCount"
  uint32_t image_base = 0x10000000;
  std::vector<std::string> imports;  // the libraries of the import table; none: no table
  uint32_t broken_import_name = 0;   // when set, the first import's name RVA
};

// Where the builder puts things, for the cases that edit its output.
constexpr size_t kLfanewAt = 0x3C;
constexpr size_t kOptionalHeaderAt = 0x58;
constexpr size_t kExportEntryAt = kOptionalHeaderAt + 96;
constexpr size_t kSectionDataAt = 0x200;
constexpr uint32_t kSectionRva = 0x1000;
constexpr size_t kFirstFunctionAt = kSectionDataAt + 40;

void PutU16(std::string& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

void PutU32(std::string& bytes, size_t at, uint32_t value) {
  PutU16(bytes, at, value & 0xFFFF);
  PutU16(bytes, at + 2, value >> 16);
}

// MS-DOS header, "PE\0\0" at 0x40, COFF header, a PE32 optional header with
// 16 data directories, one section ".edata" whose file data (at 0x200, a
// multiple of 0x200 long) holds the export directory, its function, name and
// ordinal tables, the names and the library's own name.
std::string BuildImage(const ImageFields& fields) {
  const uint32_t name_count = static_cast<uint32_t>(fields.names.size());
  const uint32_t function_count = fields.function_count ? fields.function_count : name_count;
  const size_t functions = 40;
  const size_t names = functions + 4 * function_count;
  const size_t ordinals = names + 4 * name_count;
  std::string data(ordinals + 2 * name_count, '\0');
  std::vector<uint32_t> name_rvas;
  for (const std::string& name : fields.names) {
    name_rvas.push_back(kSectionRva + static_cast<uint32_t>(data.size()));
    data += name + '\0';
  }
  const uint32_t library_name = kSectionRva + static_cast<uint32_t>(data.size());
  data += std::string("module.dll") + '\0';
  const uint32_t forwarder = kSectionRva + static_cast<uint32_t>(data.size());
  data += std::string("kernel32.GetTickCount") + '\0';
  const uint32_t export_size = static_cast<uint32_t>(data.size());
  // The import descriptors (20 bytes each, then an all-zero one) and the
  // libraries' names; no thunks, which nothing here reads.
  const uint32_t import_table = kSectionRva + static_cast<uint32_t>(data.size());
  if (!fields.imports.empty()) {
    const size_t descriptors = data.size();
    data += std::string(20 * (fields.imports.size() + 1), '\0');
    for (size_t i = 0; i < fields.imports.size(); ++i) {
      const uint32_t name = kSectionRva + static_cast<uint32_t>(data.size());
      data += fields.imports[i] + '\0';
      PutU32(data, descriptors + 20 * i + 12, i == 0 && fields.broken_import_name ? fields.broken_import_name : name);
    }
  }

  PutU32(data, 12, library_name);
  PutU32(data, 16, 1);  // ordinal base
  PutU32(data, 20, function_count);
  PutU32(data, 24, name_count);
  PutU32(data, 28, kSectionRva + static_cast<uint32_t>(functions));
  PutU32(data, 32, kSectionRva + static_cast<uint32_t>(names));
  PutU32(data, 36, kSectionRva + static_cast<uint32_t>(ordinals));
  for (uint32_t i = 0; i < function_count; ++i) {
    PutU32(data, functions + 4 * i, fields.forwarders ? forwarder : kSectionRva + 0x800 + 16 * i);
  }
  for (uint32_t i = 0; i < name_count; ++i) {
    PutU32(data, names + 4 * i, name_rvas[i]);
    PutU16(data, ordinals + 2 * i, fields.ordinals.empty() ? i : fields.ordinals[i]);
  }
  const size_t raw_size = (data.size() + 0x1FF) / 0x200 * 0x200;
  data.resize(raw_size, '\0');

  std::string image(kSectionDataAt, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  PutU32(image, kLfanewAt, 0x40);
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  PutU16(image, 0x44, fields.machine);
  PutU16(image, 0x46, 1);      // one section
  PutU16(image, 0x54, 0xE0);   // SizeOfOptionalHeader
  PutU16(image, 0x56, fields.characteristics);
  const size_t o = kOptionalHeaderAt;
  PutU16(image, o, fields.magic);
  PutU32(image, o + 28, fields.image_base);
  PutU32(image, o + 32, 0x1000);  // SectionAlignment
  PutU32(image, o + 36, 0x200);   // FileAlignment
  PutU16(image, o + 40, 4);       // operating system version
  PutU16(image, o + 48, 4);       // subsystem version
  PutU32(image, o + 56, kSectionRva + 0x1000);  // SizeOfImage
  PutU32(image, o + 60, kSectionDataAt);        // SizeOfHeaders
  PutU16(image, o + 68, 2);                     // Windows GUI subsystem
  PutU32(image, o + 72, 0x100000);              // stack and heap, reserve and commit
  PutU32(image, o + 76, 0x1000);
  PutU32(image, o + 80, 0x100000);
  PutU32(image, o + 84, 0x1000);
  PutU32(image, o + 92, 16);
  if (fields.export_table) {
    PutU32(image, kExportEntryAt, kSectionRva);
    PutU32(image, kExportEntryAt + 4, export_size);
  }
  if (!fields.imports.empty()) PutU32(image, kExportEntryAt + 8, import_table);
  const size_t section = o + 0xE0;
  image.replace(section, 8, std::string(".edata\0\0", 8));
  PutU32(image, section + 8, 0x1000);  // VirtualSize
  PutU32(image, section + 12, kSectionRva);
  PutU32(image, section + 16, static_cast<uint32_t>(raw_size));
  PutU32(image, section + 20, kSectionDataAt);
  PutU32(image, section + 36, 0x40000040);  // initialised data, readable
  return image + data;
}

template <typename Edit>
std::string Build(Edit edit) {
  ImageFields fields;
  edit(fields);
  return BuildImage(fields);
}

std::string WithU32(std::string bytes, size_t at, uint32_t value) {
  PutU32(bytes, at, value);
  return bytes;
}

struct Case {
  const char* name;
  std::string bytes;
  bool ok;
  const char* reason;  // a part of the reason that tells it from every other
  // Whether Wine's loader can judge the row: false where the check refuses
  // what that lenient loader takes, or where the loader itself would fault.
  bool loader_judges = true;
};

std::vector<Case> SyntheticCases() {
  const std::string good = BuildImage(ImageFields());
  return {
      {"a PE32 DLL exporting doHandle", good, true, ""},
      {"doHandle among sorted names", Build([](ImageFields& s) { s.names = {"Alpha", "Zeta", "doHandle", "zz"}; }),
       true, ""},
      {"doHandle forwarded to another library", Build([](ImageFields& s) { s.forwarders = true; }), true, ""},
      {"PE32+", Build([](ImageFields& s) { s.magic = 0x20B; s.machine = 0x8664; }), false,
       "a 64-bit (PE32+) library: a 32-bit game cannot load it"},
      {"PE32 for ARM", Build([](ImageFields& s) { s.machine = 0x1C4; }), false,
       "built for ARM Thumb-2 (machine 0x1C4), not i386"},
      {"unknown optional header", Build([](ImageFields& s) { s.magic = 0x107; }), false, "magic 0x107"},
      {"an executable, not a DLL", Build([](ImageFields& s) { s.characteristics = 0x0102; }), false,
       "an executable, not a DLL", false},
      {"not an executable image", Build([](ImageFields& s) { s.characteristics = 0x2100; }), false,
       "not marked as an executable image", false},
      {"no export table", Build([](ImageFields& s) { s.export_table = false; }), false, "no export table"},
      {"export directory outside the file", WithU32(good, kExportEntryAt, 0x7000), false,
       "export directory (RVA 0x7000) lies outside", false},
      {"DoHandle only", Build([](ImageFields& s) { s.names = {"DoHandle"}; }), false,
       "exports DoHandle, but the loader looks for doHandle, case-sensitively"},
      {"_doHandle@0 only", Build([](ImageFields& s) { s.names = {"_doHandle@0"}; }), false,
       "exports _doHandle@0, a decorated name, but the loader looks for the plain name doHandle"},
      {"doHandle@8 only", Build([](ImageFields& s) { s.names = {"Other", "doHandle@8"}; }), false,
       "exports doHandle@8, a decorated name"},
      {"g++ mangled only", Build([](ImageFields& s) { s.names = {"_Z8doHandlejPKc"}; }), false,
       "exports _Z8doHandlejPKc, a decorated name"},
      {"MSVC mangled, other case", Build([](ImageFields& s) { s.names = {"?DoHandle@@YIXIPBD@Z"}; }), false,
       "a decorated name, but the loader looks for the plain name doHandle, case-sensitively"},
      {"doHandle in unsorted names", Build([](ImageFields& s) { s.names = {"doHandle", "aa", "bb"}; }), false,
       "not in sorted order"},
      {"other names only", Build([](ImageFields& s) { s.names = {"A", "B", "C", "D", "\x01x"}; }), false,
       "does not export doHandle (its export names: A, B, C and 2 more)"},
      {"ordinals only", Build([](ImageFields& s) { s.names = {}; s.function_count = 3; }), false,
       "ordinals only"},
      {"ordinal past the function table", Build([](ImageFields& s) { s.ordinals = {5}; }), false,
       "ordinal index 5 lies outside the function table (1 entry)"},
      {"empty function entry", WithU32(good, kFirstFunctionAt, 0), false, "function table is empty"},
      {"a section past SizeOfImage", WithU32(good, kOptionalHeaderAt + 56, kSectionRva), false,
       "section .edata ends past the image's size (0x1000)"},
      {"SizeOfImage not a whole page", WithU32(good, kOptionalHeaderAt + 56, kSectionRva + 0x100), true,
       ""},
      {"name table outside the file", WithU32(good, kSectionDataAt + 32, 0x1F00), false,
       "export name table (RVA 0x1F00)"},
      {"truncated headers", good.substr(0, 0x50), false, "ends inside its COFF file header"},
      {"truncated section table", good.substr(0, 0x150), false, "ends inside its section table"},
      {"truncated MZ header", good.substr(0, 40), false, "40 bytes, too short for the 64-byte MZ header"},
      {"truncated module data", good.substr(0, good.size() - 1), false,
       "section .edata ends at byte 1024, past the end of the file (1023 bytes)", false},
      {"e_lfanew past the end", WithU32(good, kLfanewAt, 0x10000), false,
       "e_lfanew (0x10000) points past the end of the file (1024 bytes)"},
      {"e_lfanew wraps around", WithU32(good, kLfanewAt, 0xFFFFFFFE), false, "points past the end"},
      {"no PE signature", WithU32(good, 0x40, 0x454E), false, "no PE signature at e_lfanew (0x40)"},
      {"not a PE at all", "Just some text\r\n", false, "does not start with the MZ signature"},
      {"an error page", "\r\n<html><body>404 Not Found</body></html>", false, "an HTML or XML page"},
      {"an ELF library", std::string("\x7F" "ELF\x01\x01\x01", 7) + std::string(64, '\0'), false, "(ELF)"},
      {"an empty file", "", false, "an empty file"},
  };
}

void ExpectCheck(const Case& c) {
  SCOPED_TRACE(c.name);
  const ModuleCheck check = CheckModuleImage(ExactBuffer(c.bytes).view());
  EXPECT_EQ(check.ok, c.ok) << check.reason;
  if (c.ok) {
    EXPECT_EQ(check.reason, "");
  } else {
    EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
    EXPECT_EQ(check.reason.find_first_of("\r\n"), std::string::npos) << check.reason;
  }
}

TEST(ModuleCheck, SyntheticImages) {
  for (const Case& c : SyntheticCases()) ExpectCheck(c);
}

TEST(ModuleCheck, TestModulesOfTheWin32Build) {
#ifdef QSTAVE_WIN32_TEST_MODULES
  const std::string dir = QSTAVE_WIN32_TEST_MODULES;
  const struct { const char* file; bool ok; const char* reason; } modules[] = {
      {"recorder.dll", true, ""},
      {"wrongcase.dll", false, "exports DoHandle, but the loader looks for doHandle, case-sensitively"},
      {"nohandle.dll", false, "does not export doHandle (its export names: Unrelated)"},
      {"x64.dll", false, "a 64-bit (PE32+) library"},
  };
  for (const auto& m : modules) {
    const std::string bytes = ReadFileBytes(dir + "/" + m.file);
    ASSERT_FALSE(bytes.empty()) << dir << "/" << m.file << " was not built";
    ExpectCheck({m.file, bytes, m.ok, m.reason, true});
  }
#else
  GTEST_SKIP() << "no win32 build tree given (QSTAVE_WIN32_BUILD_DIR): its test modules are not here";
#endif
}

// A download cut short anywhere is refused, with a reason, and no prefix is
// read past its end (each sits in an exact-size buffer).
TEST(ModuleCheck, EveryTruncationIsRefused) {
  const std::string image = Build([](ImageFields& s) { s.names = {"Alpha", "doHandle", "zz"}; });
  ASSERT_TRUE(CheckModuleImage(image).ok);
  for (size_t size = 0; size < image.size(); ++size) {
    const ModuleCheck check = CheckModuleImage(ExactBuffer(image.substr(0, size)).view());
    EXPECT_FALSE(check.ok) << size;
    EXPECT_FALSE(check.reason.empty()) << size;
  }
}

// Hostile bytes anywhere: every field the check reads, set to values that
// point everywhere. The verdict and the reason must agree, and nothing may be
// read outside the view.
TEST(ModuleCheck, CorruptImagesAreReadInsideTheirBytes) {
  const std::string image = Build([](ImageFields& s) { s.names = {"Alpha", "doHandle", "zz"}; });
  std::mt19937 random(20240601);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = image;
    const int edits = 1 + round % 4;
    for (int i = 0; i < edits; ++i) {
      const size_t at = random() % bytes.size();
      const uint32_t value = round % 3 == 0 ? static_cast<uint32_t>(random()) : 0xFFFFFFFFu >> (random() % 32);
      if (at + 4 <= bytes.size()) PutU32(bytes, at - at % 2, value);
    }
    if (round % 5 == 0) bytes.resize(random() % bytes.size());
    const ModuleCheck check = CheckModuleImage(ExactBuffer(bytes).view());
    ASSERT_EQ(check.ok, check.reason.empty()) << round << ": " << check.reason;
  }
}

// Where the real loader is at hand, it has the last word on each synthetic
// image: the check says ok exactly when LoadLibrary and GetProcAddress
// succeed.
TEST(ModuleCheck, TheWindowsLoaderAgrees) {
#ifdef QSTAVE_WINDOWS_LOADER
  ScopedTempDir dir;
  uint32_t base = 0x20000000;
  int index = 0;
  for (const Case& c : SyntheticCases()) {
    if (!c.loader_judges) continue;
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    // A base of its own for each image: the loader keeps every one mapped.
    if (bytes.size() >= kOptionalHeaderAt + 32) PutU32(bytes, kOptionalHeaderAt + 28, base += 0x100000);
    const std::string file = "image" + std::to_string(index++) + ".dll";
    WriteFileBytes(file, bytes);
    void* module = os::LoadModule(file.c_str());
    const bool loads = module != nullptr && os::FindExport(module, "doHandle") != nullptr;
    EXPECT_EQ(loads, CheckModuleImage(bytes).ok);
  }
#else
  GTEST_SKIP() << "the Windows loader is not at hand in this build";
#endif
}

// Which names a player's Windows holds in its system folder, whatever their
// letter case; compilers' run-time libraries are not among them.
TEST(ModuleImportCheck, WindowsSystemLibraries) {
  const struct { const char* name; bool system; } cases[] = {
      {"KERNEL32.dll", true},
      {"kernel32", true},
      {"WS2_32.DLL", true},
      {"msvcrt.dll", true},
      {"winspool.drv", true},
      {"api-ms-win-crt-runtime-l1-1-0.dll", true},
      {"API-MS-WIN-core-synch-l1-2-0.dll", true},
      {"ext-ms-win-gdi-dc-l1-2-0.dll", true},
      {"libstdc++-6.dll", false},
      {"libgcc_s_dw2-1.dll", false},
      {"libwinpthread-1.dll", false},
      {"msvcp140.dll", false},
      {"vcruntime140.dll", false},
      {"kernel32.dll.evil", false},
      {"kernel32.exe", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWindowsSystemLibrary(c.name), c.system) << c.name;
}

TEST(ModuleImportCheck, TheImportTableIsReadAndCheckedAgainstWhatShips) {
  const std::string image = Build([](ImageFields& s) {
    s.imports = {"KERNEL32.dll", "libstdc++-6.dll", "api-ms-win-crt-heap-l1-1-0.dll", "libgcc_s_dw2-1.dll"};
  });
  ASSERT_TRUE(CheckModuleImage(image).ok) << CheckModuleImage(image).reason;
  const ModuleImports imports = ReadModuleImports(image);
  EXPECT_EQ(imports.reason, "");
  EXPECT_EQ(imports.libraries, (std::vector<std::string>{"KERNEL32.dll", "libstdc++-6.dll",
                                                          "api-ms-win-crt-heap-l1-1-0.dll",
                                                          "libgcc_s_dw2-1.dll"}));
  EXPECT_EQ(ImportsOutsideWindows(imports),
            (std::vector<std::string>{"libstdc++-6.dll", "libgcc_s_dw2-1.dll"}));
  EXPECT_EQ(CheckShippedImports(image, {}).rfind(
                "it imports libstdc++-6.dll, libgcc_s_dw2-1.dll, which are not Windows system libraries", 0),
            0u);
  EXPECT_EQ(CheckShippedImports(image, {"LIBGCC_S_DW2-1.DLL"})
                .rfind("it imports libstdc++-6.dll, which is not a Windows system library", 0),
            0u);
  EXPECT_EQ(CheckShippedImports(image, {"LIBGCC_S_DW2-1.DLL", "libstdc++-6.dll"}), "");
  EXPECT_EQ(CheckShippedImports(BuildImage(ImageFields()), {}), "") << "no import table";

  const std::string broken = Build([](ImageFields& s) {
    s.imports = {"KERNEL32.dll"};
    s.broken_import_name = 0x7FFF0000;
  });
  const ModuleCheck check = CheckModuleImage(broken);
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.reason, "an imported library's name (import table entry 1) lies outside the file's data");
  EXPECT_EQ(ReadModuleImports(broken).reason, check.reason);
  EXPECT_TRUE(ReadModuleImports(broken).libraries.empty());
}

TEST(ModuleImportCheck, SectionsAreFoundByName) {
  const std::string image = BuildImage(ImageFields());
  std::string_view data;
  EXPECT_EQ(FindImageSection(image, ".edata", &data), "");
  EXPECT_EQ(data.size(), std::min<size_t>(0x1000, image.size() - kSectionDataAt));
  EXPECT_EQ(data.data(), image.data() + kSectionDataAt);
  EXPECT_EQ(FindImageSection(image, ".qsid", &data), "it has no section .qsid");
  EXPECT_EQ(FindImageSection("hello", ".qsid", &data).rfind("not a Windows library", 0), 0u);
}

TEST(ModuleImportCheck, TestModulesOfTheWin32Build) {
#ifdef QSTAVE_WIN32_TEST_MODULES
  const std::string dir = QSTAVE_WIN32_TEST_MODULES;
  const std::string runtime_dlls = ReadFileBytes(dir + "/runtime_dlls.dll");
  ASSERT_FALSE(runtime_dlls.empty());
  EXPECT_EQ(ImportsOutsideWindows(ReadModuleImports(runtime_dlls)),
            (std::vector<std::string>{"libgcc_s_dw2-1.dll", "libstdc++-6.dll"}));
  EXPECT_TRUE(ImportsOutsideWindows(ReadModuleImports(ReadFileBytes(dir + "/recorder.dll"))).empty());
#else
  GTEST_SKIP() << "no win32 build tree given (QSTAVE_WIN32_BUILD_DIR): its test modules are not here";
#endif
}

}  // namespace
