// A manifest reply whose body never ends, with the real DLL under Wine: the
// server sends a status line without a length and then body bytes as fast
// as the host takes them, never closing. The body is read up to the close,
// so it grows until the 32-bit host has no memory left for it; the start
// must then end with message 3 and exit code 1, not crash. The test reports
// how long that took, how much the server sent and how much memory the
// host's process reached.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "messages/fatal_messages.h"
#include "tests/e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

// Listens on the DLL's port; each connection gets "200 OK", an empty line
// and then body bytes until the client goes away or the server stops.
class EndlessServer {
 public:
  explicit EndlessServer(uint16_t port) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(listener_, 4) == 0;
    if (listening_) thread_ = std::thread(&EndlessServer::Serve, this);
  }
  ~EndlessServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }

  bool listening() const { return listening_; }
  uint64_t sent() const { return sent_; }

 private:
  // True when `fd` is ready for `events` within 20 ms.
  static bool Ready(int fd, short events) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, 20) > 0;
  }

  void Serve() {
    while (!stopping_) {
      if (!Ready(listener_, POLLIN)) continue;
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      Play(connection);
      close(connection);
    }
  }

  void Play(int connection) {
    std::string request;
    char buffer[4096];
    while (!stopping_ && request.find("\r\n\r\n") == std::string::npos) {
      if (!Ready(connection, POLLIN)) continue;
      const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
    const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
    if (send(connection, head.data(), head.size(), MSG_NOSIGNAL) < 0) return;
    const std::string body(65536, 'x');
    while (!stopping_) {
      if (!Ready(connection, POLLOUT)) continue;
      const ssize_t put = send(connection, body.data(), body.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (put <= 0) return;
      sent_ += static_cast<uint64_t>(put);
    }
  }

  int listener_ = -1;
  bool listening_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> sent_{0};
  std::thread thread_;
};

// The most memory the host's process has had, in KiB: its peak resident set
// (VmHWM) and peak address space (VmPeak), sampled while it runs. The host is
// the Wine process whose current directory is the game folder.
class PeakMemory {
 public:
  void Watch(const std::string& folder) {
    folder_ = folder;
    thread_ = std::thread([this] {
      while (!stopping_) {
        Sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  void Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long resident_kib() const { return resident_; }
  long address_space_kib() const { return address_space_; }

 private:
  void Sample() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string pid = entry.path().filename();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      if (fs::read_symlink(entry.path() / "cwd", error) != folder_) continue;
      std::ifstream status(entry.path() / "status");
      for (std::string line; std::getline(status, line);) {
        const long kib = std::atol(line.c_str() + line.find(':') + 1);
        if (line.rfind("VmHWM:", 0) == 0) resident_ = std::max(resident_, kib);
        if (line.rfind("VmPeak:", 0) == 0) address_space_ = std::max(address_space_, kib);
      }
    }
  }

  fs::path folder_;
  std::atomic<bool> stopping_{false};
  long resident_ = 0;  // read once the sampling thread has ended
  long address_space_ = 0;
  std::thread thread_;
};

TEST(EndlessReplyE2E, ManifestBodyThatNeverEndsRunsOutOfMemoryIntoMessageThree) {
  EndlessServer server(static_cast<uint16_t>(TheWin32Build().update_port));
  ASSERT_TRUE(server.listening());
  PeakMemory memory;
  HostOptions options;
  options.files["qs_sys.ini"] = ConfigFor("abc");
  options.timeout_seconds = 240;
  options.before_start = [&memory](const std::string& folder) { memory.Watch(folder); };

  const auto start = std::chrono::steady_clock::now();
  const HostRun run = RunHost(options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  memory.Stop();

  ExpectFatalEnd(run, FatalMessage::Http);
  std::printf("endless manifest body: message after %.1f s; the server sent %.0f MiB; the host "
              "reached %.0f MiB resident, %.0f MiB of address space\n",
              seconds, server.sent() / 1048576.0, memory.resident_kib() / 1024.0,
              memory.address_space_kib() / 1024.0);
  RecordProperty("seconds", static_cast<int>(seconds));
  RecordProperty("sent_mib", static_cast<int>(server.sent() / 1048576));
  RecordProperty("resident_mib", static_cast<int>(memory.resident_kib() / 1024));
}

}  // namespace
