#include "tools/rush/rush.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "config/ascii.h"
#include "module/md5.h"
#include "update/httpsend.h"
#include "update/manifest.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lets threads wait until `count` of them have arrived.
class Gate {
 public:
  explicit Gate(int count) : left_(count) {}
  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--left_ == 0) {
      open_.notify_all();
    } else {
      open_.wait(lock, [this] { return left_ <= 0; });
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  int left_;
};

// The start's outcome: empty when it succeeded, else the reason. Arrives at
// `before_download` once, whatever happens, when it is given.
std::string OneStart(const RushOptions& options, int index, const std::string& held_digest, Gate* before_download,
                     bool* downloaded) {
  const ManifestResult manifest = RequestManifest(options.base_url, options.identifier_prefix + std::to_string(index));
  if (before_download != nullptr) before_download->ArriveAndWait();
  const HttpReply& reply = manifest.client->Reply();
  if (manifest.outcome == ManifestOutcome::kNotOk) return "manifest status " + std::to_string(reply.ResultCode);
  if (manifest.outcome != ManifestOutcome::kOk) return "manifest without its two key lines";
  if (manifest.manifest.module_digest == held_digest) return "";
  if (reply.DownloadSize <= 0) return "manifest without Content-Length";
  THTTPSend download;
  const bool complete = download.SendRequest("GET", options.base_url + "rxm/qStave.des");
  *downloaded = true;
  if (!complete) return "module download incomplete";
  if (download.Reply().ResultCode != 200) return "module status " + std::to_string(download.Reply().ResultCode);
  if (LowerCaseAscii(Md5UpperHex(download.Reply().Document)) != manifest.manifest.module_digest) {
    return "module is not the one the manifest names";
  }
  return "";
}

}  // namespace

RushResult RunRush(const RushOptions& options) {
  const std::string held_digest =
      options.held_module.empty() ? std::string() : LowerCaseAscii(Md5UpperHex(options.held_module));
  RushResult result;
  std::mutex mutex;
  // Every thread is made and waiting before any start begins.
  Gate start(options.starts + 1);
  Gate before_download(options.starts);
  std::vector<std::thread> threads;
  threads.reserve(options.starts);
  for (int i = 0; i < options.starts; ++i) {
    threads.emplace_back([&, i] {
      start.ArriveAndWait();
      const Clock::time_point begin = Clock::now();
      bool downloaded = false;
      const std::string failure =
          OneStart(options, i, held_digest, options.downloads_together ? &before_download : nullptr, &downloaded);
      const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
      const std::lock_guard<std::mutex> lock(mutex);
      result.seconds.push_back(seconds);
      if (downloaded) ++result.downloads;
      if (failure.empty()) {
        ++result.succeeded;
      } else {
        ++result.failures[failure];
      }
    });
  }
  const Clock::time_point released = Clock::now();
  start.ArriveAndWait();
  for (std::thread& thread : threads) thread.join();
  result.wall_seconds = std::chrono::duration<double>(Clock::now() - released).count();
  std::sort(result.seconds.begin(), result.seconds.end());
  return result;
}

std::string DescribeRush(const RushOptions& options, const RushResult& result) {
  char line[256];
  const auto at = [&](double share) {
    return result.seconds.empty() ? 0.0 : result.seconds[static_cast<size_t>(share * (result.seconds.size() - 1))];
  };
  std::snprintf(line, sizeof line,
                "%d starts: %d succeeded, %d downloaded the module; %.2f s in all, "
                "a start's time median %.3f s, 90th percentile %.3f s, longest %.3f s",
                options.starts, result.succeeded, result.downloads, result.wall_seconds, at(0.5), at(0.9), at(1.0));
  std::string text = line;
  for (const auto& [reason, count] : result.failures) text += "\n  " + std::to_string(count) + " failed: " + reason;
  return text;
}
