#include "tests/server/kit_servers.h"

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

std::string FindPhpFpm() {
  for (const char* dir : {"/usr/sbin", "/usr/local/sbin", "/usr/bin", "/sbin"}) {
    DIR* listing = opendir(dir);
    if (listing == nullptr) continue;
    std::string found;
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.rfind("php-fpm", 0) == 0) found = std::string(dir) + "/" + name;
    }
    closedir(listing);
    if (!found.empty()) return found;
  }
  return std::string();
}

uint16_t StartPhpFpmSite(ServerProcess* server, const std::string& kit_dir, const std::string& script,
                         const std::string& root, const std::string& state, uint16_t port) {
  return server->Start(
      [&](uint16_t p) {
        return std::vector<std::string>{kit_dir + "/serve-local", "--php", script, root, std::to_string(p), state};
      },
      state + ".log", port);
}

uint16_t StartEdge(ServerProcess* server, const std::string& kit_dir, uint16_t origin_port, bool per_client,
                   const std::string& state, uint16_t port) {
  return server->Start(
      [&](uint16_t p) {
        std::vector<std::string> argv{kit_dir + "/serve-local", "--edge", "127.0.0.1:" + std::to_string(origin_port)};
        if (per_client) argv.push_back("--per-client");
        argv.push_back(std::to_string(p));
        argv.push_back(state);
        return argv;
      },
      state + ".log", port);
}

int CountLogLines(const std::string& log_path, const std::string& text) {
  std::ifstream in(log_path);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

void WaitForNextCacheWindow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto next = floor<seconds>(now) - seconds(duration_cast<seconds>(now.time_since_epoch()).count() % 10) +
                    seconds(10) + milliseconds(300);
  std::this_thread::sleep_until(next);
}
