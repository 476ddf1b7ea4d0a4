// The game client's side of the benchmark: how long the load of a library
// takes, or how long hashing a file takes with the library's own MD5 code
// (the same object code qStave.dll is linked from), in milliseconds.
//
//   load_time.exe DLL          LoadLibraryA(DLL), which returns once the
//                              library's start-up (for qStave.dll the whole
//                              bootstrap) is over
//   load_time.exe --md5 FILE   the module store's digest of FILE
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "module/md5.h"

namespace {

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  const bool hash = argc == 3 && std::strcmp(argv[1], "--md5") == 0;
  if (argc != 2 && !hash) {
    std::fprintf(stderr, "usage: load_time.exe DLL | load_time.exe --md5 FILE\n");
    return 64;
  }
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  if (hash) {
    const std::string digest = FileMd5UpperHex(argv[2]);
    QueryPerformanceCounter(&end);
    std::printf("%.3f ms %s\n", Milliseconds(start, end), digest.c_str());
    return 0;
  }
  const HMODULE library = LoadLibraryA(argv[1]);
  QueryPerformanceCounter(&end);
  if (library == nullptr) {
    std::fprintf(stderr, "load_time: %s did not load (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  std::printf("%.3f ms\n", Milliseconds(start, end));
  return 0;
}
