#include "tools/qstave/program_path.h"

#include <system_error>

namespace qstave {

// Linux names the program's file in /proc; a link's own name is not wanted,
// so the program found through a symbolic link is the file it points to.
std::filesystem::path ProgramPath() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

}  // namespace qstave
