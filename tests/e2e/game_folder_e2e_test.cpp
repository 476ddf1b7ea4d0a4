// Game folders whose names the system's ANSI code page cannot write, with the
// real DLL under Wine: the configuration file, the module check, the download
// and the hand-off all work on files below such a folder.
#include <gtest/gtest.h>

#include <string>

#include "config/base64.h"
#include "tests/e2e/e2e_support.h"
#include "tools/scripted_server/scripted_server.h"

namespace {

// Wine's default ANSI code page here is 1252, which has no Cyrillic letters;
// no single-byte code page has Chinese characters.
const struct {
  const char* why;
  const char* name;
} kFolderNames[] = {
    {"Cyrillic", "Мои игры"},
    {"Chinese", "我的游戏"},
};

// The manifest request names the identifier of this folder's qs_sys.ini.
void ExpectManifestRequestFor(const ScriptedServer& server, const std::string& identifier) {
  const auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].rfind("GET /l2/stave/npgmup.php?" + Base64Encode(identifier) + "&client ", 0), 0u)
      << requests[0];
}

TEST(GameFolderE2E, UpToDateModuleIsLoadedFromAFolderOfAnyName) {
  const std::string recorder = TestModuleBytes("recorder.dll");
  for (const auto& folder : kFolderNames) {
    SCOPED_TRACE(folder.why);
    ScriptedServer server({Reply(OkReply("2A\r\n" + UpperMd5Hex(recorder) + "\r\nhi\r\n"))}, UpdatePort());
    ASSERT_TRUE(server.listening());
    HostOptions options = UpToDateGameFolder(recorder);
    options.game_folder = folder.name;
    const HostRun run = RunHost(options);
    const ModuleCall call = ExpectStarted(run);
    EXPECT_EQ(call.handoff, "42");
    EXPECT_EQ(call.payload_hex, "68690D0A00");
    EXPECT_NE(call.module.find("\\Brimstave\\qStave.des"), std::string::npos) << call.module;
    EXPECT_EQ(server.connections(), 1) << "no download when the digest matches";
    ExpectManifestRequestFor(server, "player");
  }
}

TEST(GameFolderE2E, MissingModuleIsDownloadedIntoAFolderOfAnyNameThenLoaded) {
  const std::string recorder = TestModuleBytes("recorder.dll");
  for (const auto& folder : kFolderNames) {
    SCOPED_TRACE(folder.why);
    ScriptedServer server({Reply(OkReply("7\r\n" + UpperMd5Hex(recorder) + "\r\n")), Reply(OkReply(recorder))},
                          UpdatePort());
    ASSERT_TRUE(server.listening());
    HostOptions options;
    options.game_folder = folder.name;
    options.files["qs_sys.ini"] = ConfigFor("folder player");
    const HostRun run = RunHost(options);
    const ModuleCall call = ExpectStarted(run);
    EXPECT_EQ(call.handoff, "7");
    EXPECT_EQ(server.connections(), 2) << "the manifest, then the module";
    EXPECT_TRUE(FileBytes(run.folder + "/" + kModuleStore) == recorder) << "written below the game folder";
    ExpectManifestRequestFor(server, "folder player");
  }
}

}  // namespace
