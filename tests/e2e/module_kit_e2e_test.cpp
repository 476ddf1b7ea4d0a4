// The module kit's example module (tools/module_kit), built with its header,
// loaded and called by the real DLL under Wine: what it writes down is what
// its doHandle received, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_support.h"
#include "tools/scripted_server/scripted_server.h"

namespace {

std::string ExampleModule() {
  return FileBytes(TheWin32Build().dir + "/module_kit/example_module.dll");
}

TEST(ModuleKitE2E, ExampleModuleReceivesTheHandoffAndThePayloadText) {
  const std::string module = ExampleModule();
  ASSERT_FALSE(module.empty()) << "example_module.dll was not built";
  const std::string digest = UpperMd5Hex(module);
  const struct {
    const char* why;
    std::string manifest;
    bool download;         // no module file yet: the start downloads it
    std::string received;  // the example's line: handoff, count, the escaped text
  } cases[] = {
      {"two lines: an empty payload text", "1F\r\n" + digest + "\r\n", false,
       R"(doHandle handoff=0x0000001F payload=0 bytes "")"},
      {"LF lines, no line end after the last", "ff\n" + digest + "\nserver=127.0.0.1\nmotd=Welcome",
       false, R"(doHandle handoff=0x000000FF payload=32 bytes "server=127.0.0.1\r\nmotd=Welcome\r\n")"},
      {"CR lines; quotes, a backslash, a TAB and Windows-1251 bytes pass unconverted",
       "DEADBEEF\r" + digest + "\r\"q\" \\ tab\t\r\xCF\xF0\xE8\xE2\xE5\xF2\r", false,
       R"(doHandle handoff=0xDEADBEEF payload=20 bytes "\"q\" \\ tab\x09\r\n\xCF\xF0\xE8\xE2\xE5\xF2\r\n")"},
      {"a handoff value that is not hex, downloaded first", "12G\r\n" + digest + "\r\nA\r\n", true,
       R"(doHandle handoff=0x00000000 payload=3 bytes "A\r\n")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<ServerScript> scripts = {Reply(OkReply(c.manifest))};
    if (c.download) scripts.push_back(Reply(OkReply(module)));
    ScriptedServer server(scripts, UpdatePort());
    ASSERT_TRUE(server.listening());
    HostOptions options = UpToDateGameFolder(module);
    if (c.download) options.files.erase(kModuleStore);
    const HostRun run = RunHost(options);
    EXPECT_EQ(run.exit_code, 0) << run.folder;
    EXPECT_TRUE(run.boxes.empty()) << run.folder;
    EXPECT_TRUE(run.Has("load 1 returned")) << run.folder;
    EXPECT_EQ(FileBytes(run.folder + "/example_module.txt"), c.received + "\n") << run.folder;
    EXPECT_EQ(server.connections(), c.download ? 2 : 1);
  }
}

}  // namespace
