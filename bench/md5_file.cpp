// Prints the MD5 of a file as the library computes it (read block by block),
// in md5sum's form: 32 lower-case hex digits, two spaces, the name.
//
//   md5_file FILE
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
    std::printf("%s  %s\n", LowerCaseAscii(FileMd5UpperHex(argv[1])).c_str(), argv[1]);
  } catch (const os::OsError& error) {
    std::fprintf(stderr, "md5_file: %s\n", error.what());
    return 1;
  }
  return 0;
}
