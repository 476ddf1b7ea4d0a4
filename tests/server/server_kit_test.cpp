// The server kit against the library's own client: the nginx site and the
// reference npgmup.php, each started on 127.0.0.1 over a hand-made published
// tree, asked exactly as the bootstrap asks (RequestManifest, UpdateModuleFile).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/ascii.h"
#include "config/base64.h"
#include "module/md5.h"
#include "module/module_store.h"
#include "os/socket.h"
#include "tests/support/test_support.h"
#include "tools/scripted_server/listener.h"
#include "update/httpsend.h"
#include "update/manifest.h"

// QSTAVE_SERVER_KIT_DIR: tools/server of the source tree.

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Lines = std::vector<std::string>;

// The installed program `name`, looked for in PATH and in the sbin folders
// (where nginx lives, often outside a user's PATH); empty when absent.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = std::string(path ? path : "") + ":/usr/local/sbin:/usr/sbin:/sbin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

uint16_t FreePort() {
  scripted::Listener probe;
  uint16_t port = 0;
  return probe.ListenOnLoopback(0, &port) ? port : 0;
}

bool Accepts(uint16_t port) {
  os::SocketAddress address;
  os::Socket socket;
  return os::ResolveHost("127.0.0.1", port, &address) && socket.Connect(address);
}

// A server program of the test's own, in a process group of its own so that
// ending it ends the workers it started too.
class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() { Stop(); }

  // Picks a free port, runs make_argv(port) with its output appended to
  // `log`, and returns the port once it accepts connections; 0 when the
  // program never got that far. A port taken between the pick and the
  // program's bind shows as an early exit, and another port is tried.
  template <typename MakeArgv>
  uint16_t Start(MakeArgv make_argv, const std::string& log) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const uint16_t port = FreePort();
      if (port == 0) continue;
      std::vector<std::string> argv = make_argv(port);
      pid_ = fork();
      if (pid_ == 0) {
        setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
          dup2(out, 1);
          dup2(out, 2);
        }
        std::vector<char*> args;
        for (std::string& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
      }
      if (pid_ < 0) return 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < deadline) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        if (Accepts(port)) return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      Stop();
    }
    return 0;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

std::string Md5Hex(const std::string& bytes) {
  Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  return DigestToUpperHex(md5.Final());
}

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
class PublishedTree : public testing::Test {
 protected:
  PublishedTree() : site_(dir_.path() + "/site"), stave_(site_ + "/l2/stave") {
    fs::create_directories(stave_ + "/rxm");
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i) module_ += static_cast<char>(random());
    WriteFileBytes(stave_ + "/rxm/qStave.des", module_);
    digest_ = Md5Hex(module_);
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

std::string Substituted(std::string text, const std::string& name, const std::string& value) {
  for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
  return text;
}

// nginx with a configuration of the test's own around the kit's site.
class NginxSite : public PublishedTree {
 protected:
  void SetUp() override {
    const std::string nginx = FindProgram("nginx");
    if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (Debian: nginx-light or nginx)";
    const std::string prefix = dir_.path() + "/nginx";
    fs::create_directories(prefix + "/temp");
    WriteFileBytes(stave_ + "/npgmup.php", manifest_text_);
    WriteFileBytes(stave_ + "/other.txt", "not for the game\n");
    const std::string site = ReadFileBytes(QSTAVE_SERVER_KIT_DIR "/nginx-site.conf");
    ASSERT_FALSE(site.empty());
    port_ = server_.Start(
        [&](uint16_t port) {
          WriteFileBytes(prefix + "/site.conf",
                         Substituted(Substituted(site, "@QSTAVE_ROOT@", site_), "@QSTAVE_PORT@",
                                     "127.0.0.1:" + std::to_string(port)));
          WriteFileBytes(prefix + "/nginx.conf",
                         std::string(geteuid() == 0 ? "user root;\n" : "") +
                             "worker_processes 1;\n"
                             "pid " + prefix + "/nginx.pid;\n"
                             "error_log " + prefix + "/error.log;\n"
                             "events { worker_connections 64; }\n"
                             "http {\n"
                             "  access_log " + prefix + "/access.log;\n"
                             "  client_body_temp_path " + prefix + "/temp/body;\n"
                             "  proxy_temp_path " + prefix + "/temp/proxy;\n"
                             "  fastcgi_temp_path " + prefix + "/temp/fastcgi;\n"
                             "  uwsgi_temp_path " + prefix + "/temp/uwsgi;\n"
                             "  scgi_temp_path " + prefix + "/temp/scgi;\n"
                             "  include " + prefix + "/site.conf;\n"
                             "}\n");
          return std::vector<std::string>{nginx, "-p", prefix, "-c", prefix + "/nginx.conf",
                                          "-e", prefix + "/error.log", "-g", "daemon off;"};
        },
        prefix + "/output.log");
    ASSERT_NE(port_, 0) << ReadFileBytes(prefix + "/output.log") << ReadFileBytes(prefix + "/error.log");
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

// php -S serving the site, with the reference script as npgmup.php and its
// data outside the site.
class ReferenceScript : public PublishedTree {
 protected:
  void SetUp() override {
    const std::string php = FindProgram("php");
    if (php.empty()) GTEST_SKIP() << "php is not installed (Debian: php-cli)";
    fs::create_directories(clients_);
    fs::copy_file(QSTAVE_SERVER_KIT_DIR "/npgmup.php", stave_ + "/npgmup.php");
    WriteFileBytes(published_file_, manifest_text_);
    Configure(false);
    port_ = server_.Start(
        [&](uint16_t port) {
          return std::vector<std::string>{php, "-S", "127.0.0.1:" + std::to_string(port), "-t", site_};
        },
        log_);
    ASSERT_NE(port_, 0) << ReadFileBytes(log_);
  }

  void Configure(bool scramble) {
    WriteFileBytes(stave_ + "/npgmup.config.php",
                   "<?php\n"
                   "$published_manifest = '" + published_file_ + "';\n"
                   "$client_dir = '" + clients_ + "';\n"
                   "$scramble = " + (scramble ? "true" : "false") + ";\n");
  }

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
  const std::string published_file_ = data_ + "/npgmup.manifest";
  const std::string clients_ = data_ + "/clients";
  const std::string log_ = dir_.path() + "/php.log";
};

TEST_F(ReferenceScript, AnUnknownClientGetsThePublishedManifest) {
  for (const std::string& body : {manifest_text_, Scramble(manifest_text_)}) {
    WriteFileBytes(published_file_, body);
    WriteFileBytes(ClientFile("someone else", "add"), "not for abc\n");
    const ManifestResult result = RequestManifest(BaseUrl(), "abc");
    ExpectManifest(result, published_);
    EXPECT_TRUE(result.client->Reply().Document == body);
  }
}

TEST_F(ReferenceScript, PerClientLinesAreAddedOrPutInPlace) {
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

TEST_F(ReferenceScript, LinesTheGameWouldSplitAreDroppedAndLogged) {
  WriteFileBytes(ClientFile("abc", "replace"), "kept\nsplit\rline\r\nnul\0here\nlast"s);
  ExpectManifest(RequestManifest(BaseUrl(), "abc"), WithPayload({"kept", "last"}));
  const std::string log = ReadFileBytes(log_);
  const std::string file = ClientFile("abc", "replace");
  EXPECT_NE(log.find("npgmup: dropped line 2 of " + file), std::string::npos) << log;
  EXPECT_NE(log.find("npgmup: dropped line 3 of " + file), std::string::npos) << log;
}

// The identifier is read from the raw query with the game's lenient Base64:
// whatever lies outside the alphabet is skipped, "=" anywhere included.
TEST_F(ReferenceScript, TheQueryIsDecodedAsLenientlyAsTheGameDecodes) {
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

TEST_F(ReferenceScript, ScrambledRepliesDifferAndAllDecodeToTheManifest) {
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
TEST_F(ReferenceScript, NoManifestTheGameWouldRefuseIsServed) {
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
  EXPECT_NE(ReadFileBytes(log_).find("npgmup: no published manifest"), std::string::npos);
}

TEST_F(ReferenceScript, TheModuleBesideItComesBackExactly) { ExpectModuleUpdate(); }

}  // namespace
