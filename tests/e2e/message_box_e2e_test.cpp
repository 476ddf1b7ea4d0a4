// The six boxes as a player sees them, with the real DLL under Wine: each
// message read back through the wide API (as the screen shows it) under the
// ANSI code page of an English system (1252) and of a Russian one (1251),
// where the ANSI read-back must give the table's Windows-1251 bytes too.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "messages/fatal_messages.h"
#include "tests/e2e/e2e_support.h"
#include "tools/scripted_server/scripted_server.h"

namespace {

// A failing start: the game folder, and the update server's scripts (none:
// nothing listens).
struct FailingStart {
  FatalMessage message;
  const char* why;
  HostOptions options;
  std::vector<ServerScript> scripts;
};

std::vector<FailingStart> OneStartPerMessage() {
  const std::string junk = "MZ, but no library";
  const std::string manifest = "1F\r\n" + UpperMd5Hex(junk) + "\r\n";
  HostOptions with_config;
  with_config.files["qs_sys.ini"] = ConfigFor("player");
  HostOptions store_is_a_file = with_config;
  store_is_a_file.files["Brimstave"] = "a plain file";
  HostOptions junk_module = with_config;
  junk_module.files[kModuleStore] = junk;
  return {
      {FatalMessage::Config, "no qs_sys.ini", HostOptions{}, {}},
      {FatalMessage::NoData, "an empty manifest", with_config, {Reply(OkReply(""))}},
      {FatalMessage::Http, "status 404", with_config,
       {Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")}},
      {FatalMessage::StoreDirectory, "Brimstave is a file", store_is_a_file,
       {Reply(OkReply(manifest))}},
      {FatalMessage::UpdateSize, "no declared size", with_config,
       {{ReadRequest(), Send("HTTP/1.1 200 OK\r\n\r\n" + manifest), Close()}}},
      {FatalMessage::ModuleInit, "a module that does not load", junk_module,
       {Reply(OkReply(manifest))}},
  };
}

TEST(MessageBoxE2E, EveryMessageReadsAsRussianUnderCodePages1252And1251) {
  for (const int code_page : {1252, 1251}) {
    for (FailingStart start : OneStartPerMessage()) {
      SCOPED_TRACE(std::string(start.why) + ", code page " + std::to_string(code_page));
      std::unique_ptr<ScriptedServer> server;
      if (!start.scripts.empty()) {
        server = std::make_unique<ScriptedServer>(start.scripts, UpdatePort());
        ASSERT_TRUE(server->listening());
      }
      start.options.code_page = code_page;
      const HostRun run = RunHost(start.options);
      ExpectFatalEnd(run, start.message);
      if (!run.boxes.empty()) {
        // What a person reads on the screen, for the test's log.
        std::cout << "code page " << run.code_page << ", " << MessageLabel(start.message)
                  << ": \"" << Utf8Of(run.boxes[0].caption_wide) << "\": \""
                  << Utf8Of(run.boxes[0].text_wide) << "\"\n";
      }
    }
  }
}

}  // namespace
