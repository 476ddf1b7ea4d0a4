// Publishing while nginx serves the tree: two request loops, one for the
// manifest and one for the module, run through a long series of publishes,
// and every answer is 200 with one whole published version, for a folder
// and for a symbolic link as the web root.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "os/socket.h"
#include "tests/support/server_process.h"
#include "tests/support/test_support.h"
#include "tools/qstave/publish.h"
#include "update/httpsend.h"

// QSTAVE_SERVER_KIT_DIR: tools/server of the source tree.

namespace {

namespace fs = std::filesystem;

constexpr int kPublishes = 150;
constexpr int kVersions = 3;

struct Version {
  std::string manifest;
  std::string module;
};

struct Loop {
  std::atomic<int> requests{0};
  std::atomic<int> failures{0};
  std::string first_failure;  // written by the loop's own thread only
};

// GET `url` until `stop`, counting answers that are not 200 with a body of
// one of `bodies`.
void RequestLoop(const std::string& url, const std::vector<std::string>& bodies,
                 const std::atomic<bool>& stop, Loop* loop) {
  while (!stop) {
    THTTPSend client;
    client.KeepAlive = false;
    client.SendRequest("GET", url);
    const HttpReply& reply = client.Reply();
    bool whole = false;
    for (const std::string& body : bodies) whole = whole || reply.Document == body;
    if (reply.ResultCode != 200 || !whole) {
      if (loop->failures++ == 0) {
        loop->first_failure = "status " + std::to_string(reply.ResultCode) + ", " +
                              std::to_string(reply.Document.size()) + " body bytes";
      }
    }
    ++loop->requests;
  }
}

class PublishUnderLoad : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram("nginx").empty()) GTEST_SKIP() << "nginx is not installed (Debian: nginx)";
    os::StartSockets();
    for (int v = 0; v < kVersions; ++v) {
      // Modules of different sizes, so a reply mixing two would show.
      const std::string module(100000 + 20000 * v, static_cast<char>('A' + v));
      versions_.push_back({std::to_string(v + 1) + "\r\nversion " + std::to_string(v) + "\r\n", module});
    }
  }
  void TearDown() override { os::StopSockets(); }

  // Starts nginx on `served` (the folder or link given to publish), then
  // publishes kPublishes times while the two loops run.
  void PublishWhileServed(const std::string& served) {
    std::string error;
    ASSERT_TRUE(WritePublishedTree(served, versions_[0].manifest, versions_[0].module, &error)) << error;
    ServerProcess server;
    const std::string state = dir_.path() + "/nginx";
    const uint16_t port = StartNginxSite(&server, QSTAVE_SERVER_KIT_DIR, served, state);
    ASSERT_NE(port, 0) << ReadFileBytes(state + ".log") << ReadFileBytes(state + "/error.log");
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    std::vector<std::string> manifests, modules;
    for (const Version& v : versions_) {
      manifests.push_back(v.manifest);
      modules.push_back(v.module);
    }

    std::atomic<bool> stop{false};
    Loop manifest_loop, module_loop;
    std::thread manifest_thread(RequestLoop, base + PublishedManifestPath() + "?cA==&client",
                                std::cref(manifests), std::cref(stop), &manifest_loop);
    std::thread module_thread(RequestLoop, base + PublishedModulePath(), std::cref(modules),
                              std::cref(stop), &module_loop);
    int published = 0;
    for (; published < kPublishes; ++published) {
      const Version& v = versions_[(published + 1) % kVersions];
      if (!WritePublishedTree(served, v.manifest, v.module, &error)) break;
      // Each publish has requests before and after it.
      const int seen = manifest_loop.requests + module_loop.requests;
      while (manifest_loop.requests + module_loop.requests < seen + 2) std::this_thread::yield();
    }
    stop = true;
    manifest_thread.join();
    module_thread.join();
    std::cout << served << ": " << published << " publishes, " << manifest_loop.requests
              << " manifest and " << module_loop.requests << " module requests, "
              << manifest_loop.failures + module_loop.failures << " not 200 with a whole version\n";
    EXPECT_EQ(published, kPublishes) << error;
    EXPECT_EQ(manifest_loop.failures, 0) << manifest_loop.first_failure;
    EXPECT_EQ(module_loop.failures, 0) << module_loop.first_failure;
    EXPECT_GE(manifest_loop.requests, kPublishes);
    EXPECT_GE(module_loop.requests, kPublishes);
  }

  ScopedTempDir dir_;
  std::vector<Version> versions_;
};

TEST_F(PublishUnderLoad, AFolderIsNeverMissing) { PublishWhileServed(dir_.path() + "/site"); }

TEST_F(PublishUnderLoad, ALinkIsNeverMissing) {
  fs::create_directories(dir_.path() + "/releases/first");
  fs::create_directory_symlink("releases/first", dir_.path() + "/live");
  PublishWhileServed(dir_.path() + "/live");
  EXPECT_TRUE(fs::is_symlink(dir_.path() + "/live"));
}

}  // namespace
