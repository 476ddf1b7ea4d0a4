#include "tests/support/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "os/socket.h"
#include "tools/scripted_server/listener.h"

namespace {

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

}  // namespace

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

uint16_t ServerProcess::Start(const MakeArgv& make_argv, const std::string& log, uint16_t port) {
  const bool fixed = port != 0;
  for (int attempt = 0; attempt < (fixed ? 1 : 5); ++attempt) {
    if (!fixed) port = FreePort();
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

void ServerProcess::Stop() {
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

uint16_t StartNginxSite(ServerProcess* server, const std::string& kit_dir, const std::string& root,
                        const std::string& state, uint16_t port) {
  return server->Start(
      [&](uint16_t p) {
        return std::vector<std::string>{kit_dir + "/serve-local", root, std::to_string(p), state};
      },
      state + ".log", port);
}

uint16_t StartPhpServer(ServerProcess* server, const std::string& root, const std::string& log,
                        uint16_t port) {
  const std::string php = FindProgram("php");
  if (php.empty()) return 0;
  return server->Start(
      [&](uint16_t p) {
        return std::vector<std::string>{php, "-S", "127.0.0.1:" + std::to_string(p), "-t", root};
      },
      log, port);
}
