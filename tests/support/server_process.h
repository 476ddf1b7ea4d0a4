// Real server programs (nginx, php) started by a native test on 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The installed program `name`, looked for in PATH and in the sbin folders
// (where nginx lives, often outside a user's PATH); empty when absent.
std::string FindProgram(const std::string& name);

// A server program of the test's own, in a process group of its own so that
// ending it ends the workers it started too. Stopped on destruction.
class ServerProcess {
 public:
  using MakeArgv = std::function<std::vector<std::string>(uint16_t port)>;

  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() { Stop(); }

  // Runs make_argv(port) with its output appended to `log` and returns the
  // port once it accepts connections; 0 when the program never got that far
  // (within 20 s). With `port` 0 a free port is picked, and a port taken
  // between the pick and the program's bind shows as an early exit and
  // another is tried.
  uint16_t Start(const MakeArgv& make_argv, const std::string& log, uint16_t port = 0);
  // SIGTERM to the group, SIGKILL after 5 s.
  void Stop();

 private:
  pid_t pid_ = -1;
};

// nginx serving the published tree `root` with the kit's site on
// 127.0.0.1:`port` (0: a free one), its files below `state`, through
// tools/server/serve-local. Returns the port, or 0 when it did not start.
uint16_t StartNginxSite(ServerProcess* server, const std::string& kit_dir, const std::string& root,
                        const std::string& state, uint16_t port = 0);

// `php -S` serving the folder `root` on 127.0.0.1:`port` (0: a free one),
// its output appended to `log`. Returns the port, or 0 when it did not start.
uint16_t StartPhpServer(ServerProcess* server, const std::string& root, const std::string& log,
                        uint16_t port = 0);
