// The built qStave.dll as a file: its export directory and imports as the
// mingw binutils read them, and its version resource as those tools and the
// Windows version API (under Wine) read it.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

// What a binutils tool prints for `file` (the DLL by default); the test fails
// when it does not run or rejects the file.
std::string ToolOutput(const std::string& tool_and_flags, const std::string& file = TheWin32Build().dll) {
  const std::string command = "i686-w64-mingw32-" + tool_and_flags + " '" + file + "'";
  int exit_code = -1;
  std::string out = CommandOutput(command, &exit_code);
  EXPECT_EQ(exit_code, 0) << command;
  return out;
}

TEST(LibraryFileE2E, ExportDirectoryNamesTheLibraryWithOneExportAtOrdinalOne) {
  const std::string dump = ToolOutput("objdump -p");
  EXPECT_NE(dump.find("file format pei-i386"), std::string::npos) << "a PE image for i386";
  EXPECT_TRUE(std::regex_search(dump, std::regex(R"(\nMagic\s+010b\s)"))) << "a 32-bit optional header";

  // objdump's export section: the DLL name, the ordinal base, one address
  // slot by ordinal and one name by slot.
  std::string name;
  long base = -1;
  std::vector<long> ordinals;
  std::vector<std::pair<long, std::string>> names;  // (slot, name)
  const std::regex name_line(R"(^Name\s+[0-9a-fA-F]+\s+(\S+)\s*$)");
  const std::regex base_line(R"(Ordinal Base\s+(\d+)\s*$)");
  const std::regex address_line(R"(^\s*\[\s*\d+\]\s+\+base\[\s*(\d+)\])");
  const std::regex slot_line(R"(^\s*\[\s*(\d+)\]\s+(\S+)\s*$)");
  bool in_names = false;
  for (const auto& line : LinesOf(dump)) {
    std::smatch m;
    if (line.rfind("[Ordinal/Name Pointer] Table", 0) == 0) {
      in_names = true;
    } else if (in_names) {
      if (!std::regex_search(line, m, slot_line)) {
        in_names = false;
        continue;
      }
      names.emplace_back(std::stol(m[1]), m[2]);
    } else if (std::regex_search(line, m, name_line)) {
      name = m[1];
    } else if (std::regex_search(line, m, base_line)) {
      base = std::stol(m[1]);
    } else if (std::regex_search(line, m, address_line)) {
      ordinals.push_back(std::stol(m[1]));
    }
  }
  EXPECT_EQ(name, "qStave.dll");
  EXPECT_EQ(ordinals, std::vector<long>{1});
  ASSERT_EQ(names.size(), 1u) << dump;
  EXPECT_EQ(names[0].second, "DllEntryPoint");
  EXPECT_EQ(base + names[0].first, 1) << "its ordinal";
}

// The DLL a player receives may import only Windows system DLLs: the C++
// run-time, libgcc and winpthread are linked in, so nothing else has to ship.
// Sockets are loaded at start-up, never imported. It is relocatable.
// The DLLs `file` imports, lower-cased.
std::vector<std::string> ImportsOf(const std::string& file) {
  const std::regex import_line(R"(^\s*DLL Name: (\S+)\s*$)");
  std::vector<std::string> imports;
  for (const auto& line : LinesOf(ToolOutput("objdump -p", file))) {
    std::smatch m;
    if (!std::regex_search(line, m, import_line)) continue;
    std::string dll = m[1];
    for (char& c : dll) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    imports.push_back(dll);
  }
  return imports;
}

const std::set<std::string> kSystemLibraries = {"kernel32.dll", "user32.dll", "gdi32.dll",
                                                "advapi32.dll", "msvcrt.dll", "shell32.dll",
                                                "ole32.dll",    "comctl32.dll", "ws2_32.dll"};

TEST(LibraryFileE2E, ImportsOnlyWindowsSystemLibrariesAndCarriesRelocations) {
  const std::vector<std::string> imports = ImportsOf(TheWin32Build().dll);
  EXPECT_FALSE(imports.empty());
  for (const auto& dll : imports) {
    EXPECT_TRUE(kSystemLibraries.count(dll) == 1) << "not a Windows system DLL: " << dll;
    EXPECT_NE(dll, "ws2_32.dll") << "it must be loaded at run time, not imported";
  }
  EXPECT_TRUE(std::regex_search(ToolOutput("objdump -h"), std::regex(R"(\s\.reloc\s)")))
      << "no .reloc section: the DLL is not relocatable";
}

// qstave.exe goes to a player's machine as one file, too.
TEST(LibraryFileE2E, TheOperatorsToolImportsOnlyWindowsSystemLibraries) {
  const std::vector<std::string> imports = ImportsOf(TheWin32Build().dir + "/qstave.exe");
  EXPECT_FALSE(imports.empty());
  for (const auto& dll : imports) EXPECT_TRUE(kSystemLibraries.count(dll) == 1) << dll;
}

// The BLOCK names below the resource's root, outermost first, as one key:
// "/StringFileInfo/041904E3"; "" for the root.
std::string BlockPath(const std::vector<std::string>& blocks) {
  std::string path;
  for (size_t i = 1; i < blocks.size(); ++i) path += "/" + blocks[i];
  return path;
}

// The version resource as windres writes it back out as a script: its
// language, its blocks, and every VALUE by the block it sits in (name -> the
// text after it).
struct VersionScript {
  int count = 0;     // VERSIONINFO resources in the file
  int language = 0;  // LANGID of the last one read
  std::string name;  // its resource name
  std::set<std::string> blocks;
  std::map<std::string, std::map<std::string, std::string>> values;
};

VersionScript ReadVersionScript(const std::string& script) {
  VersionScript out;
  const std::regex language_line(R"(^LANGUAGE (\d+), (\d+)\s*$)");
  const std::regex resource_line(R"(^(\S+) VERSIONINFO\s*$)");
  const std::regex block_line(R"re(^\s*BLOCK "([^"]*)"\s*$)re");
  const std::regex value_line(R"re(^\s*VALUE "([^"]*)", (.*?)\s*$)re");
  const std::regex begin_line(R"(\s*BEGIN\s*)");
  const std::regex end_line(R"(\s*END\s*)");
  int language = 0;
  bool inside = false;
  std::vector<std::string> blocks;
  std::string pending;
  for (const auto& line : LinesOf(script)) {
    std::smatch m;
    if (!inside) {
      if (std::regex_search(line, m, language_line)) {
        language = std::stoi(m[1]) | std::stoi(m[2]) << 10;
      } else if (std::regex_search(line, m, resource_line)) {
        ++out.count;
        out.language = language;
        out.name = m[1];
        inside = true;
        blocks.clear();
        pending.clear();
      }
      continue;
    }
    if (std::regex_search(line, m, block_line)) {
      pending = m[1];
    } else if (std::regex_match(line, begin_line)) {
      blocks.push_back(pending);
      pending.clear();
      out.blocks.insert(BlockPath(blocks));
    } else if (std::regex_match(line, end_line)) {
      if (!blocks.empty()) blocks.pop_back();
      if (blocks.empty()) inside = false;
    } else if (std::regex_search(line, m, value_line)) {
      out.values[BlockPath(blocks)][m[1]] = m[2];
    }
  }
  return out;
}

// The resource's layout: one, in Russian, with one string table that holds
// exactly the standard names and one translation. windres refuses a block
// whose root key or fixed-part signature is wrong.
TEST(LibraryFileE2E, VersionResourceHoldsOneRussianTableOfTheStandardNames) {
  VersionScript version = ReadVersionScript(ToolOutput("windres -O rc -i"));
  EXPECT_EQ(version.count, 1);
  EXPECT_EQ(version.name, "1");
  EXPECT_EQ(version.language, 0x0419);

  EXPECT_EQ(version.blocks,
            (std::set<std::string>{"", "/StringFileInfo", "/StringFileInfo/041904E3", "/VarFileInfo"}));
  std::set<std::string> keys;
  for (const auto& [key, text] : version.values["/StringFileInfo/041904E3"]) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"Comments", "CompanyName", "FileDescription", "FileVersion",
                                         "InternalName", "LegalCopyright", "LegalTrademarks",
                                         "OriginalFilename", "ProductName", "ProductVersion"}));
  const auto& vars = version.values["/VarFileInfo"];
  EXPECT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars.count("Translation") == 1 ? vars.at("Translation") : "", "0x419, 1251")
      << "one translation";
}

// What Windows reads, as a file's properties show it: file and product
// version from project() in the fixed part, one translation (Russian, code page
// 1251), and in its table the version texts, a company name and the other
// standard values empty.
TEST(LibraryFileE2E, WindowsReadsTheVersionAsBuilt) {
  HostOptions options;
  options.args = {"--version-info", "qStave.dll"};
  const HostRun run = RunHost(options);
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.exit_code, 0) << run.folder;

  const std::string* fixed = run.Line("version-fixed");
  EXPECT_EQ(Field(fixed, "signature"), "feef04bd");
  EXPECT_EQ(Field(fixed, "file"), QSTAVE_VERSION);
  EXPECT_EQ(Field(fixed, "product"), QSTAVE_VERSION);

  std::vector<std::string> translations;
  std::map<std::string, std::string> strings;  // name -> hex of its text, "missing"
  for (const auto& line : run.lines) {
    if (line.rfind("version-translation ", 0) == 0) {
      translations.push_back(Field(&line, "language") + ":" + Field(&line, "code-page"));
    } else if (line.rfind("version-string ", 0) == 0) {
      strings[Field(&line, "name")] = line.find(" missing") != std::string::npos ? "missing" : Field(&line, "text");
    }
  }
  EXPECT_EQ(translations, std::vector<std::string>{"0419:04E3"});
  EXPECT_EQ(strings.size(), 10u);
  for (const auto& [name, hex] : strings) {
    if (name == "FileVersion") {
      std::string version_hex;
      for (const unsigned char c : std::string(QSTAVE_VERSION)) {
        static const char kDigits[] = "0123456789abcdef";
        version_hex += {kDigits[c >> 4], kDigits[c & 15]};
      }
      EXPECT_EQ(hex, version_hex) << QSTAVE_VERSION;
    } else if (name == "ProductVersion") {
      EXPECT_EQ(hex, "312e302e302e30") << "1.0.0.0";
    } else if (name == "CompanyName") {
      EXPECT_NE(hex, "");
      EXPECT_NE(hex, "missing");
    } else {
      EXPECT_EQ(hex, "") << name;
    }
  }
}

}  // namespace
