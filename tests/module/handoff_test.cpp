#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "module/handoff.h"
#include "tests/support/test_support.h"

// QSTAVE_RECORDING_MODULE: a test module whose doHandle appends
// "call <handoff> <payload hex incl. NUL> ..." to doHandle.log.

namespace {

namespace fs = std::filesystem;

TEST(JoinPayloadText, EachLineEndsWithCrLf) {
  const struct { std::vector<std::string> lines; std::string text; } cases[] = {
      {{}, ""},
      {{"A", "B"}, "A\r\nB\r\n"},
      {{""}, "\r\n"},
      {{"", "x", ""}, "\r\nx\r\n\r\n"},
      {{" a\tb "}, " a\tb \r\n"},
      {{"\xCF\xF0\xE8\xE2\xE5\xF2", "\xFF"}, "\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xFF\r\n"},  // 1251 as is
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPayloadText(c.lines), c.text);
}

void InstallModule(const std::string& source) {
  fs::create_directory("Brimstave");
  WriteFileBytes("Brimstave/qStave.des", ReadFileBytes(source));
}

// The log with each call line cut after its payload field: the Windows
// recorder adds fields of its own there.
std::string CallLog() {
  std::istringstream in(ReadFileBytes("doHandle.log"));
  std::string out, line;
  while (std::getline(in, line)) {
    const size_t payload_end = line.find(' ', line.find(' ', 5) + 1);
    out += line.substr(0, payload_end) + "\n";
  }
  return out;
}

TEST(ProtectionModule, DoHandleGetsTheHandoffIntegerAndThePayloadText) {
  const struct {
    std::string handoff;
    std::vector<std::string> lines;
    std::string log;
  } cases[] = {
      {"ff", {"A", "B"}, "call 255 410D0A420D0A00\n"},
      {"12G", {"A"}, "call 0 410D0A00\n"},  // not a hex number: 0, still called
      {"FFFFFFFF", {}, "call 4294967295 00\n"},  // no lines: a lone NUL
      {"7e9", {"", "\xE0\xFF"}, "call 2025 0D0AE0FF0D0A00\n"},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    InstallModule(QSTAVE_RECORDING_MODULE);
    ProtectionModule module;
    ASSERT_EQ(LoadProtectionModule(c.handoff, c.lines, &module), HandoffOutcome::kLoaded)
        << c.handoff;
    EXPECT_FALSE(fs::exists("doHandle.log")) << "called before CallProtectionModule";
    CallProtectionModule(module);
    EXPECT_EQ(CallLog(), c.log) << c.handoff;
  }
}

#ifdef QSTAVE_NOHANDLE_MODULE

// RunBootstrap ends each of these with message 6.
TEST(LoadProtectionModule, UnloadableModuleOrNoDoHandle) {
  const struct {
    const char* why;
    const char* module;
    std::string bytes;
    HandoffOutcome outcome;
  } cases[] = {
      {"no export named doHandle", QSTAVE_NOHANDLE_MODULE, "", HandoffOutcome::kNoEntryPoint},
      {"only DoHandle", QSTAVE_WRONGCASE_MODULE, "", HandoffOutcome::kNoEntryPoint},
      {"an HTML error page", nullptr, "<html><body><h1>404 Not Found</h1></body></html>\r\n",
       HandoffOutcome::kNotLoadable},
      {"an empty file", nullptr, "", HandoffOutcome::kNotLoadable},
      {"no file at all", nullptr, "(none)", HandoffOutcome::kNotLoadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedTempDir dir;
    if (c.module != nullptr) {
      InstallModule(c.module);
    } else if (c.bytes != "(none)") {
      fs::create_directory("Brimstave");
      WriteFileBytes("Brimstave/qStave.des", c.bytes);
    }
    ProtectionModule module;
    EXPECT_EQ(LoadProtectionModule("ff", {"A"}, &module), c.outcome);
    EXPECT_FALSE(fs::exists("doHandle.log"));
  }
}

#endif  // QSTAVE_NOHANDLE_MODULE

}  // namespace
