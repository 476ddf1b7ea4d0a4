// The kit's edge cache (tools/server/nginx-edge.conf through serve-local
// --edge) in front of an origin of the kit, each on a port of its own, asked
// as the library asks: what it keeps and for whom, the Content-Length of
// every reply, and what a rush of starts after a publish costs the origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/ascii.h"
#include "module/md5.h"
#include "os/socket.h"
#include "tests/server/kit_servers.h"
#include "tests/support/server_process.h"
#include "tests/support/test_support.h"
#include "tools/rush/rush.h"
#include "update/httpsend.h"
#include "update/manifest.h"

// QSTAVE_SERVER_KIT_DIR: tools/server of the source tree.

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const char kModuleRequest[] = "GET /l2/stave/rxm/qStave.des ";
const char kManifestRequest[] = "GET /l2/stave/npgmup.php?";

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(random());
  return bytes;
}

bool HasHeader(const HttpReply& reply, const std::string& line) {
  return std::find(reply.Headers.begin(), reply.Headers.end(), line) != reply.Headers.end();
}

// A published tree served by the kit's static site (the origin) and the edge
// in front of it. The module is 200 000 bytes, so that its replies span
// several 64 KiB pieces.
class EdgeCache : public testing::Test {
 protected:
  EdgeCache() : site_(dir_.path() + "/site"), stave_(site_ + "/l2/stave") {
    fs::create_directories(stave_ + "/rxm");
    os::StartSockets();
  }
  ~EdgeCache() override { os::StopSockets(); }

  void SetUp() override {
    if (FindProgram("nginx").empty()) GTEST_SKIP() << "nginx is not installed (Debian: nginx)";
    Publish(RandomBytes(200000, 1), "1F");
    origin_port_ = StartNginxSite(&origin_, QSTAVE_SERVER_KIT_DIR, site_, origin_state_);
    ASSERT_NE(origin_port_, 0) << ReadFileBytes(origin_state_ + ".log");
    StartTheEdge(origin_port_, false);
  }

  void StartTheEdge(uint16_t origin_port, bool per_client) {
    edge_.Stop();
    fs::remove_all(edge_state_);
    edge_port_ = StartEdge(&edge_, QSTAVE_SERVER_KIT_DIR, origin_port, per_client, edge_state_);
    ASSERT_NE(edge_port_, 0) << ReadFileBytes(edge_state_ + ".log") << ReadFileBytes(edge_state_ + "/error.log");
  }

  // As a publish leaves the tree: the module, then the manifest naming it,
  // each put in place whole.
  void Publish(const std::string& module, const std::string& handoff) {
    module_ = module;
    digest_ = Md5UpperHex(module);
    WriteFileBytes(stave_ + "/rxm/qStave.des.new", module);
    fs::rename(stave_ + "/rxm/qStave.des.new", stave_ + "/rxm/qStave.des");
    manifest_text_ = handoff + "\r\n" + digest_ + "\r\nedge=1\r\n";
    WriteFileBytes(stave_ + "/npgmup.php.new", manifest_text_);
    fs::rename(stave_ + "/npgmup.php.new", stave_ + "/npgmup.php");
  }

  std::string EdgeBaseUrl() const { return "http://127.0.0.1:" + std::to_string(edge_port_) + "/l2/stave/"; }
  int OriginRequests(const char* what) const { return CountLogLines(origin_state_ + "/access.log", what); }

  ScopedTempDir dir_;
  const std::string site_;
  const std::string stave_;
  const std::string origin_state_ = dir_.path() + "/origin";
  const std::string edge_state_ = dir_.path() + "/edge";
  std::string module_;
  std::string digest_;
  std::string manifest_text_;
  ServerProcess origin_;
  ServerProcess edge_;
  uint16_t origin_port_ = 0;
  uint16_t edge_port_ = 0;
};

// Every player's manifest request is another URL; the edge keeps one copy for
// all of them, and both files go out with their length whether the edge had
// them or fetched them for this request. (A cache window may turn during the
// test: then the origin is asked once more.)
TEST_F(EdgeCache, KeepsOneCopyForEveryPlayerAndSendsEachWithItsLength) {
  const char* identifiers[] = {"abc", "\xFB\xFF", "", "player 4", "player 5", "player 6"};
  for (size_t i = 0; i < std::size(identifiers); ++i) {
    SCOPED_TRACE(i);
    const ManifestResult result = RequestManifest(EdgeBaseUrl(), identifiers[i]);
    ASSERT_EQ(result.outcome, ManifestOutcome::kOk);
    EXPECT_EQ(result.manifest.module_digest, LowerCaseAscii(digest_));
    EXPECT_EQ(result.manifest.lines, Lines{"edge=1"});
    const HttpReply& reply = result.client->Reply();
    EXPECT_TRUE(reply.Document == manifest_text_);
    EXPECT_EQ(reply.DownloadSize, static_cast<int32_t>(manifest_text_.size()));
    if (i == 0) {
      EXPECT_TRUE(HasHeader(reply, "X-Qstave-Cache: MISS"));
    }
  }
  EXPECT_LE(OriginRequests(kManifestRequest), 2);
  // The origin sees the query of the request that fetched it, unchanged.
  EXPECT_EQ(CountLogLines(origin_state_ + "/access.log", "npgmup.php?YWJj&client HTTP/1.1"), 1);

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    THTTPSend download;  // the class defaults: the module request of the library
    EXPECT_TRUE(download.SendRequest("GET", EdgeBaseUrl() + "rxm/qStave.des"));
    EXPECT_EQ(download.Reply().ResultCode, 200);
    EXPECT_TRUE(download.Reply().Document == module_);
    EXPECT_EQ(download.Reply().DownloadSize, static_cast<int32_t>(module_.size()));
    if (i == 0) {
      EXPECT_TRUE(HasHeader(download.Reply(), "X-Qstave-Cache: MISS"));
    }
  }
  EXPECT_LE(OriginRequests(kModuleRequest), 2);
  const std::string edge_log = ReadFileBytes(edge_state_ + "/access.log");
  EXPECT_NE(edge_log.find("GET /l2/stave/rxm/qStave.des HTTP/1.0 -> 200, 200000 body bytes, cache HIT"),
            std::string::npos) << edge_log;

  THTTPSend other;
  other.SendRequest("GET", "http://127.0.0.1:" + std::to_string(edge_port_) + "/l2/stave/npgmup.php/x");
  EXPECT_EQ(other.Reply().ResultCode, 404);
}

// A per-client origin (npgmup.php under PHP-FPM) behind the edge: each
// player's manifest goes to the origin with its query and comes back with the
// player's own lines, never another's. The edge set up for it passes the
// manifest by; one set up for a static tree still keeps nothing the script
// marks private.
TEST_F(EdgeCache, NeverHandsOnePlayersManifestToAnother) {
  if (FindPhpFpm().empty()) GTEST_SKIP() << "php-fpm is not installed (Debian: php-fpm)";
  const std::string data = dir_.path() + "/data";
  fs::create_directories(data + "/clients");
  fs::copy_file(QSTAVE_SERVER_KIT_DIR "/npgmup.php", data + "/npgmup.php");
  WriteFileBytes(data + "/npgmup.config.php", "<?php\n$published_manifest = '" + stave_ + "/npgmup.php';\n"
                                              "$client_dir = '" + data + "/clients';\n");
  WriteFileBytes(data + "/clients/616263.add", "for abc\n");      // "abc"
  WriteFileBytes(data + "/clients/78797a.replace", "for xyz\n");  // "xyz"
  ServerProcess script_origin;
  const std::string script_state = dir_.path() + "/script-origin";
  const uint16_t script_port =
      StartPhpFpmSite(&script_origin, QSTAVE_SERVER_KIT_DIR, data + "/npgmup.php", site_, script_state);
  ASSERT_NE(script_port, 0) << ReadFileBytes(script_state + ".log") << ReadFileBytes(script_state + "/php-fpm.log");

  const struct {
    const char* identifier;
    Lines payload;
  } players[] = {{"abc", {"edge=1", "for abc"}}, {"xyz", {"for xyz"}}, {"\xFB\xFF", {"edge=1"}}};
  int requests = 0;
  for (const bool per_client : {true, false}) {
    SCOPED_TRACE(per_client ? "edge set up for a per-client origin" : "edge set up for a static tree");
    StartTheEdge(script_port, per_client);
    for (int round = 0; round < 2; ++round) {
      for (const auto& player : players) {
        SCOPED_TRACE(player.identifier);
        const ManifestResult result = RequestManifest(EdgeBaseUrl(), player.identifier);
        ++requests;
        ASSERT_EQ(result.outcome, ManifestOutcome::kOk);
        EXPECT_EQ(result.manifest.lines, player.payload);
        EXPECT_EQ(result.client->Reply().DownloadSize, static_cast<int32_t>(result.client->Reply().Document.size()));
      }
    }
  }
  const std::string origin_log = script_state + "/access.log";
  EXPECT_EQ(CountLogLines(origin_log, kManifestRequest), requests);
  EXPECT_EQ(CountLogLines(origin_log, "GET /l2/stave/npgmup.php?+/8=&client HTTP/1.1 -> 200"), 4);
}

// A publish at the origin, then, from the next cache window on, 200 players
// start at once, each holding the module of the publish before, and ask for
// the new module all at the same moment: every one of them gets the new
// manifest and the new module, and the origin sends the module once (twice
// should the window turn during the rush). The module is 1 MiB, so that its
// transfer from the origin is under way while the other requests come in.
TEST_F(EdgeCache, ARushAfterAPublishCostsTheOriginOneModuleTransfer) {
  RushOptions warm;
  warm.base_url = EdgeBaseUrl();
  warm.starts = 3;
  const RushResult before = RunRush(warm);
  ASSERT_EQ(before.succeeded, 3) << DescribeRush(warm, before);
  const std::string old_module = module_;

  Publish(RandomBytes(1 << 20, 2), "2A");
  WaitForNextCacheWindow();
  const int modules_before = OriginRequests(kModuleRequest);
  const int manifests_before = OriginRequests(kManifestRequest);
  RushOptions rush;
  rush.base_url = EdgeBaseUrl();
  rush.starts = 200;
  rush.held_module = old_module;
  rush.downloads_together = true;
  const RushResult result = RunRush(rush);
  EXPECT_EQ(result.succeeded, 200) << DescribeRush(rush, result);
  EXPECT_EQ(result.downloads, 200) << DescribeRush(rush, result);
  EXPECT_LE(OriginRequests(kModuleRequest) - modules_before, 2) << DescribeRush(rush, result);
  EXPECT_GE(OriginRequests(kModuleRequest) - modules_before, 1);
  // The manifest's first requests of a window may each go to the origin
  // until one reply is stored; the rest are the edge's.
  EXPECT_LT(OriginRequests(kManifestRequest) - manifests_before, 100);
  std::printf("%s\n  the origin: %d module and %d manifest requests\n", DescribeRush(rush, result).c_str(),
              OriginRequests(kModuleRequest) - modules_before, OriginRequests(kManifestRequest) - manifests_before);
}

}  // namespace
