// The server kit against the library's own client: the nginx site and the
// reference npgmup.php, each started on 127.0.0.1 over a hand-made published
// tree, asked exactly as the bootstrap asks (RequestManifest, UpdateModuleFile).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "config/ascii.h"
#include "config/base64.h"
#include "module/md5.h"
#include "module/module_store.h"
#include "os/socket.h"
#include "tests/server/kit_servers.h"
#include "tests/support/server_process.h"
#include "tests/support/test_support.h"
#include "update/httpsend.h"
#include "update/manifest.h"

// QSTAVE_SERVER_KIT_DIR: tools/server of the source tree.

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Lines = std::vector<std::string>;

std::string XorAll(std::string bytes, char key) {
  for (char& c : bytes) c = static_cast<char>(c ^ key);
  return bytes;
}

// What `qstave publish --scrambled` writes: the key is the filler byte at
// offset 7 (key position 71).
std::string Scramble(const std::string& manifest) {
  return std::string("z") + static_cast<char>(71) + "01234\xA5" "6789" + Base64Encode(XorAll(manifest, '\xA5'));
}

void ExpectManifest(const ManifestResult& result, const Manifest& expected) {
  ASSERT_EQ(result.outcome, ManifestOutcome::kOk);
  EXPECT_EQ(result.manifest.handoff_value, expected.handoff_value);
  EXPECT_EQ(result.manifest.module_digest, expected.module_digest);
  EXPECT_EQ(result.manifest.lines, expected.lines);
  // The declared length: without it the module could not be updated.
  EXPECT_EQ(result.client->Reply().DownloadSize, static_cast<int32_t>(result.client->Reply().Document.size()));
}

// A published tree in a folder of the test's own: a module of 200 000 bytes
// (so its reply spans several 64 KiB pieces) and a manifest naming its MD5.
// The folder's name has a space, an "&" and Cyrillic letters, as an
// operator's folder may: the servers' configurations must take it.
class PublishedTree : public testing::Test {
 protected:
  PublishedTree() : site_(dir_.path() + "/\xD0\x98\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA & site"), stave_(site_ + "/l2/stave") {
    fs::create_directories(stave_ + "/rxm");
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i) module_ += static_cast<char>(random());
    WriteFileBytes(stave_ + "/rxm/qStave.des", module_);
    digest_ = Md5UpperHex(module_);
    manifest_text_ = "1F\r\n" + digest_ + "\r\nfirst payload\r\n\xCF\xF0\xE8\xE2\xE5\xF2\r\n";
    published_ = {"1F", LowerCaseAscii(digest_), {"first payload", "\xCF\xF0\xE8\xE2\xE5\xF2"}};
    os::StartSockets();
  }
  ~PublishedTree() override { os::StopSockets(); }

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/l2/stave/"; }

  // The module update of the bootstrap: the manifest's declared size, the
  // download into Brimstave\qStave.des, and the digest check after it.
  void ExpectModuleUpdate() {
    ManifestResult result = RequestManifest(BaseUrl(), "abc");
    ASSERT_EQ(result.outcome, ManifestOutcome::kOk);
    ASSERT_EQ(ModuleNeedsUpdate(result.manifest.module_digest), StoreOutcome::kNeedsUpdate);
    ASSERT_EQ(UpdateModuleFile(BaseUrl(), result.client->Reply().DownloadSize), UpdateOutcome::kDownloaded);
    EXPECT_TRUE(ReadFileBytes("Brimstave/qStave.des") == module_);
    EXPECT_EQ(ModuleNeedsUpdate(result.manifest.module_digest), StoreOutcome::kUpToDate);
  }

  ScopedTempDir dir_;
  const std::string site_;
  const std::string stave_;
  std::string module_;
  std::string digest_;
  std::string manifest_text_;
  Manifest published_;
  ServerProcess server_;
  uint16_t port_ = 0;
};

// nginx running the kit's site through serve-local, as the demo runs it.
class NginxSite : public PublishedTree {
 protected:
  void SetUp() override {
    if (FindProgram("nginx").empty()) GTEST_SKIP() << "nginx is not installed (Debian: nginx)";
    WriteFileBytes(stave_ + "/npgmup.php", manifest_text_);
    WriteFileBytes(stave_ + "/other.txt", "not for the game\n");
    const std::string state = dir_.path() + "/nginx";
    port_ = StartNginxSite(&server_, QSTAVE_SERVER_KIT_DIR, site_, state);
    ASSERT_NE(port_, 0) << ReadFileBytes(state + ".log") << ReadFileBytes(state + "/error.log");
  }
};

TEST_F(NginxSite, ServesThePublishedManifestAsBytesWithItsLength) {
  const struct {
    const char* name;
    std::string body;
    Manifest manifest;
  } cases[] = {
      {"plain", manifest_text_, published_},
      {"scrambled", Scramble(manifest_text_), published_},
      {"PHP source stays text", "<?php echo 'ran'; ?>\r\n" + digest_, {"<?php echo 'ran'; ?>", LowerCaseAscii(digest_), {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(stave_ + "/npgmup.php", c.body);
    for (const char* identifier : {"abc", "\xFB\xFF", ""}) {
      const ManifestResult result = RequestManifest(BaseUrl(), identifier);
      ExpectManifest(result, c.manifest);
      EXPECT_TRUE(result.client->Reply().Document == c.body);
      const Lines& headers = result.client->Reply().Headers;
      EXPECT_NE(std::find(headers.begin(), headers.end(), "Content-Type: application/octet-stream"), headers.end());
    }
  }
}

TEST_F(NginxSite, ServesTheModuleBytesExactly) { ExpectModuleUpdate(); }

TEST_F(NginxSite, AnswersNothingElseAndNeverRedirects) {
  fs::create_directories(stave_ + "/clients");
  for (const char* path : {"/", "/l2/stave/", "/l2/stave/rxm", "/l2/stave/rxm/", "/l2/stave/other.txt",
                           "/l2/stave/clients", "/l2/stave/npgmup.php/", "/l2/stave/rxm/qStave.des/x"}) {
    THTTPSend client;
    client.SendRequest("GET", "http://127.0.0.1:" + std::to_string(port_) + path);
    EXPECT_EQ(client.Reply().ResultCode, 404) << path;
  }
}

// The reference script under each server that runs it: php -S serving the
// site with the script as its npgmup.php and its data outside the site; and
// the production form, nginx with the kit's site and PHP-FPM with the kit's
// pool (serve-local --php), the script and its settings outside the tree and
// the tree's own published manifest as its data.
enum class PhpServer { kBuiltIn, kFpm };

class ReferenceScript : public PublishedTree, public testing::WithParamInterface<PhpServer> {
 protected:
  void SetUp() override {
    if (FindProgram("php").empty()) GTEST_SKIP() << "php is not installed (Debian: php-cli)";
    if (Fpm() && (FindPhpFpm().empty() || FindProgram("nginx").empty())) {
      GTEST_SKIP() << "php-fpm or nginx is not installed (Debian: php-fpm, nginx)";
    }
    fs::create_directories(clients_);
    fs::copy_file(QSTAVE_SERVER_KIT_DIR "/npgmup.php", Fpm() ? data_ + "/npgmup.php" : stave_ + "/npgmup.php");
    WriteFileBytes(published_file_, manifest_text_);
    Configure(false);
  }

  bool Fpm() const { return GetParam() == PhpServer::kFpm; }

  // Writes the script's settings and (re)starts the server: PHP-FPM may keep
  // a compiled settings file for a few seconds after it changes.
  void Configure(bool scramble) {
    WriteFileBytes((Fpm() ? data_ : stave_) + "/npgmup.config.php",
                   "<?php\n"
                   "$published_manifest = '" + published_file_ + "';\n"
                   "$client_dir = '" + clients_ + "';\n"
                   "$scramble = " + (scramble ? "true" : "false") + ";\n");
    server_.Stop();
    port_ = Fpm() ? StartPhpFpmSite(&server_, QSTAVE_SERVER_KIT_DIR, data_ + "/npgmup.php", site_, state_)
                  : StartPhpServer(&server_, site_, log_);
    ASSERT_NE(port_, 0) << ReadFileBytes(log_) << ReadFileBytes(state_ + ".log") << ReadFileBytes(state_ + "/php-fpm.log");
  }

  // What the script logged.
  std::string ScriptLog() const { return ReadFileBytes(Fpm() ? state_ + "/npgmup.log" : log_); }

  std::string ClientFile(const std::string& identifier, const char* kind) const {
    std::string hex;
    for (const unsigned char c : identifier) {
      hex += "0123456789abcdef"[c >> 4];
      hex += "0123456789abcdef"[c & 15];
    }
    return clients_ + "/" + hex + "." + kind;
  }

  Manifest WithPayload(Lines lines) const { return {published_.handoff_value, published_.module_digest, lines}; }

  const std::string data_ = dir_.path() + "/data";
  // Under PHP-FPM the script reads the tree's own manifest, which its
  // location shadows.
  const std::string published_file_ = Fpm() ? stave_ + "/npgmup.php" : data_ + "/npgmup.manifest";
  const std::string clients_ = data_ + "/clients";
  const std::string log_ = dir_.path() + "/php.log";
  const std::string state_ = dir_.path() + "/nginx";
};

INSTANTIATE_TEST_SUITE_P(Servers, ReferenceScript, testing::Values(PhpServer::kBuiltIn, PhpServer::kFpm),
                         [](const testing::TestParamInfo<PhpServer>& info) {
                           return info.param == PhpServer::kFpm ? "NginxPhpFpm" : "PhpBuiltIn";
                         });

TEST_P(ReferenceScript, AnUnknownClientGetsThePublishedManifest) {
  for (const std::string& body : {manifest_text_, Scramble(manifest_text_)}) {
    WriteFileBytes(published_file_, body);
    WriteFileBytes(ClientFile("someone else", "add"), "not for abc\n");
    const ManifestResult result = RequestManifest(BaseUrl(), "abc");
    ExpectManifest(result, published_);
    EXPECT_TRUE(result.client->Reply().Document == body);
    // Each reply is one player's: no cache on the way may share it.
    const Lines& headers = result.client->Reply().Headers;
    EXPECT_NE(std::find(headers.begin(), headers.end(), "Cache-Control: private, no-cache"), headers.end());
  }
}

TEST_P(ReferenceScript, PerClientLinesAreAddedOrPutInPlace) {
  const Lines published = published_.lines;
  const struct {
    const char* name;
    std::string identifier;
    std::string replace;  // "-": no such file
    std::string add;
    Lines payload;
  } cases[] = {
      {"added", "abc", "-", "x\r\ny\n", {published[0], published[1], "x", "y"}},
      {"put in place", "abc", "only\n", "-", {"only"}},
      {"both", "abc", "r1\n", "a1", {"r1", "a1"}},
      {"emptied", "abc", "", "-", {}},
      {"empty and blank lines kept", "abc", "-", "\n \t\r\n\n", {published[0], published[1], "", " \t", ""}},
      {"identifier with +, / and =", "\xFB\xFF", "\xC0\xC1\r\n", "-", {"\xC0\xC1"}},
      {"identifier with NUL", std::string("a\0b", 3), "-", "nul\n", {published[0], published[1], "nul"}},
      {"empty identifier: no file", "", "-", "-", published},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(clients_);
    fs::create_directories(clients_);
    if (c.replace != "-") WriteFileBytes(ClientFile(c.identifier, "replace"), c.replace);
    if (c.add != "-") WriteFileBytes(ClientFile(c.identifier, "add"), c.add);
    ExpectManifest(RequestManifest(BaseUrl(), c.identifier), WithPayload(c.payload));
  }
}

TEST_P(ReferenceScript, LinesTheGameWouldSplitAreDroppedAndLogged) {
  WriteFileBytes(ClientFile("abc", "replace"), "kept\nsplit\rline\r\nnul\0here\nlast"s);
  ExpectManifest(RequestManifest(BaseUrl(), "abc"), WithPayload({"kept", "last"}));
  const std::string log = ScriptLog();
  const std::string file = ClientFile("abc", "replace");
  EXPECT_NE(log.find("npgmup: dropped line 2 of " + file), std::string::npos) << log;
  EXPECT_NE(log.find("npgmup: dropped line 3 of " + file), std::string::npos) << log;
}

// The identifier is read from the raw query with the game's lenient Base64:
// whatever lies outside the alphabet is skipped, "=" anywhere included.
TEST_P(ReferenceScript, TheQueryIsDecodedAsLenientlyAsTheGameDecodes) {
  WriteFileBytes(ClientFile("abc", "add"), "for abc\n");
  for (const char* query : {"YWJj&client", "YW-Jj&client", "=Y.W_J~j!=&client", "YWJj"}) {
    THTTPSend client;
    client.Protocol = "1.1";
    client.SendRequest("GET", BaseUrl() + "npgmup.php?" + query);
    Manifest manifest;
    EXPECT_EQ(ReadManifest(client.Reply().Document, &manifest), ManifestOutcome::kOk) << query;
    EXPECT_EQ(manifest.lines, (Lines{published_.lines[0], published_.lines[1], "for abc"})) << query;
  }
}

TEST_P(ReferenceScript, ScrambledRepliesDifferAndAllDecodeToTheManifest) {
  Configure(true);
  WriteFileBytes(ClientFile("abc", "add"), "x\n");
  std::set<std::string> bodies;
  std::set<char> positions, keys;
  for (int i = 0; i < 30; ++i) {
    const ManifestResult result = RequestManifest(BaseUrl(), "abc");
    ExpectManifest(result, WithPayload({published_.lines[0], published_.lines[1], "x"}));
    const std::string& body = result.client->Reply().Document;
    ASSERT_EQ(body.substr(0, 1), "z");
    bodies.insert(body);
    positions.insert(body[1]);
    keys.insert(body[static_cast<unsigned char>(body[1]) - 64u]);
  }
  EXPECT_EQ(bodies.size(), 30u);
  EXPECT_GT(positions.size(), 1u);
  EXPECT_GT(keys.size(), 1u);
}

// The script answers with an error status, not with a manifest the game
// would misread, when the published one is missing or no manifest.
TEST_P(ReferenceScript, NoManifestTheGameWouldRefuseIsServed) {
  const struct { const char* name; std::string published; int32_t code; } cases[] = {
      {"missing", "-", 503},
      {"one line", "1F\r\n", 500},
      {"empty handoff value", "\r\n" + digest_ + "\r\n", 500},
      {"scrambled, key outside", "z\x30" "0123456789QUJD", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(published_file_);
    if (c.published != "-") WriteFileBytes(published_file_, c.published);
    const ManifestResult result = RequestManifest(BaseUrl(), "abc");
    EXPECT_EQ(result.outcome, ManifestOutcome::kNotOk);
    EXPECT_EQ(result.client->Reply().ResultCode, c.code);
  }
  EXPECT_NE(ScriptLog().find("npgmup: no published manifest"), std::string::npos);
}

TEST_P(ReferenceScript, TheModuleBesideItComesBackExactly) { ExpectModuleUpdate(); }

}  // namespace
