// qstave.exe under Wine with names beyond ASCII: a release bundle unpacked in
// a folder with Cyrillic letters (as under C:\Users\<name>), and files named
// in Cyrillic. The tool's manifest makes its narrow strings UTF-8, so the
// bundle's library is found, OUT gets the name asked for, and the ini file
// holds what the Linux tool writes for the same command.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_support.h"

// QSTAVE_TOOL: the native qstave. The Windows qstave.exe is the win32 build's.

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string WindowsPath(const fs::path& path) {
  std::string out = "Z:" + path.string();
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// An unpacked bundle's Windows half: qstave.exe with library/qStave.dll
// beside it, in a folder named in Cyrillic; removed when it ends.
struct CyrillicBundle {
  fs::path root;
  fs::path bundle;
  CyrillicBundle() {
    std::random_device seed;
    root = fs::temp_directory_path() / ("qstave-names-e2e-Дмитрий-" + std::to_string(seed()));
    bundle = root / "Рабочий стол" / "qstave";
    fs::create_directories(bundle / "library");
    fs::copy_file(TheWin32Build().dir + "/qstave.exe", bundle / "qstave.exe");
    fs::copy_file(TheWin32Build().dll, bundle / "library" / "qStave.dll");
  }
  ~CyrillicBundle() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  // Runs qstave.exe in the bundle's folder under Wine.
  std::string Run(const std::string& args, int* exit_code) const {
    return CommandOutput("cd " + Quoted(bundle.string()) + " && LC_ALL=en_US.UTF-8 wine qstave.exe " +
                             args + " 2>&1",
                         exit_code);
  }
};

TEST(UnicodeNamesE2E, QstaveExeBrandsAndInspectsUnderCyrillicNames) {
  const CyrillicBundle bundle;
  int exit_code = -1;
  // A file of the user's has the name brand would stage under: it is left
  // alone (CREATE_NEW), and the next name is taken.
  {
    std::ofstream mine(bundle.bundle / "Д.dll.branding", std::ios::binary);
    mine << "mine";
  }
  // The bundle's own library, found beside the tool; OUT by a relative name.
  std::string out = bundle.Run("brand --host h.example -o Д.dll", &exit_code);
  EXPECT_EQ(exit_code, 0) << out;
  EXPECT_NE(out.find("branded " + WindowsPath(bundle.bundle / "library" / "qStave.dll") + " as Д.dll:"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("update host: h.example"), std::string::npos) << out;
  // --from and -o as full Windows paths through the Cyrillic folders.
  const std::string branded = WindowsPath(bundle.root / "Игра.dll");
  out = bundle.Run("brand --host i.example --from " + Quoted(WindowsPath(bundle.bundle / "Д.dll")) +
                       " -o " + Quoted(branded),
                   &exit_code);
  EXPECT_EQ(exit_code, 0) << out;
  EXPECT_EQ(SortedEntries(bundle.bundle.string()),
            (std::vector<std::string>{"library", "qstave.exe", "Д.dll", "Д.dll.branding"}))
      << "no staging file is left behind, and no name is mangled";
  EXPECT_EQ(FileBytes((bundle.bundle / "Д.dll.branding").string()), "mine");
  EXPECT_TRUE(fs::is_regular_file(bundle.root / "Игра.dll"));

  out = bundle.Run("inspect " + Quoted(branded), &exit_code);
  EXPECT_EQ(exit_code, 0) << out;
  EXPECT_NE(out.find("file: " + branded), std::string::npos) << out;
  EXPECT_NE(out.find("update host: i.example"), std::string::npos) << out;
}

// The same ini command writes the same bytes on both systems: the identifier
// is taken as the UTF-8 bytes of the command line.
TEST(UnicodeNamesE2E, IniWritesTheSameFileAsTheLinuxTool) {
  const CyrillicBundle bundle;
  int exit_code = -1;
  const std::string windows = bundle.Run("ini -o Игрок.ini Дмитрий", &exit_code);
  ASSERT_EQ(exit_code, 0) << windows;
  const fs::path linux_ini = bundle.root / "linux.ini";
  const std::string linux =
      CommandOutput(Quoted(QSTAVE_TOOL) + " ini -o " + Quoted(linux_ini.string()) + " Дмитрий 2>&1", &exit_code);
  ASSERT_EQ(exit_code, 0) << linux;
  EXPECT_EQ(FileBytes((bundle.bundle / "Игрок.ini").string()), FileBytes(linux_ini.string()));
}

}  // namespace
