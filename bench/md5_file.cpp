// The MD5 of a file as the library computes it (read block by block), and
// how long that took in this process. Prints md5sum's form, 32 lower-case hex
// digits, two spaces and the name, then the milliseconds on a line of their
// own. Built natively and for Windows, where it hashes with the same object
// code qStave.dll is linked from.
//
//   md5_file FILE
#include <chrono>
#include <cstdio>

#include "config/ascii.h"
#include "module/md5.h"
#include "os/file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: md5_file FILE\n");
    return 64;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    const std::string digest = FileMd5UpperHex(argv[1]);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%s  %s\n%.3f ms\n", LowerCaseAscii(digest).c_str(), argv[1], took.count());
  } catch (const os::OsError& error) {
    std::fprintf(stderr, "md5_file: %s\n", error.what());
    return 1;
  }
  return 0;
}
