// rush_client: many player starts at once, as the library makes them.
//
//   rush_client [--starts N] [--hold FILE] [--together] HOST[:PORT]
//
// Prints one summary line (and the failures by reason); exit code 0 only when
// every start succeeded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "os/socket.h"
#include "tools/rush/rush.h"
#include "update/manifest.h"

namespace {

int Usage() {
  std::fputs("usage: rush_client [--starts N] [--hold FILE] [--together] HOST[:PORT]\n"
             "  Makes N player starts at once (default 200): each asks for the manifest as\n"
             "  qStave.dll does and downloads the module when the one it holds (FILE; none\n"
             "  by default) is not the one the manifest names, then checks its digest.\n"
             "  --together: the downloads begin together, once every manifest is in.\n",
             stderr);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  RushOptions options;
  std::string host;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--starts" && i + 1 < argc) {
      options.starts = std::atoi(argv[++i]);
      if (options.starts <= 0) return Usage();
    } else if (arg == "--hold" && i + 1 < argc) {
      std::ifstream in(argv[++i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "rush_client: cannot read %s\n", argv[i]);
        return 66;
      }
      options.held_module.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (arg == "--together") {
      options.downloads_together = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (host.empty() && arg[0] != '-') {
      host = arg;
    } else {
      return Usage();
    }
  }
  if (host.empty()) return Usage();
  options.base_url = BaseUrlFor(host);
  os::StartSockets();
  const RushResult result = RunRush(options);
  os::StopSockets();
  std::printf("%s\n", DescribeRush(options, result).c_str());
  return result.succeeded == options.starts ? 0 : 1;
}
