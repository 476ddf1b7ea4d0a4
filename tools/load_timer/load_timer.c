/* Times a library's load as a game client would see it, for the cost of the
   module signature check (scripts/bench-signature):

     load_timer.exe LIBRARY

   prints "load_ms=<from the load call to its return> dohandle_ms=<from the
   load call to doHandle>" (dohandle_ms=-1 when no doHandle of stamp_module
   ran). Every time comes from QueryPerformanceCounter in this process. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: load_timer LIBRARY\n");
    return 64;
  }
  LARGE_INTEGER frequency, call, returned;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&call);
  HMODULE library = LoadLibraryA(argv[1]);
  QueryPerformanceCounter(&returned);
  if (library == NULL) {
    fprintf(stderr, "load_timer: %s did not load\n", argv[1]);
    return 1;
  }
  char stamp[32];
  const DWORD n = GetEnvironmentVariableA("QSTAVE_DOHANDLE_QPC", stamp, sizeof stamp);
  const double ms = 1000.0 / (double)frequency.QuadPart;
  const double dohandle =
      n > 0 && n < sizeof stamp ? (double)(_strtoui64(stamp, NULL, 10) - call.QuadPart) * ms : -1.0;
  printf("load_ms=%.3f dohandle_ms=%.3f\n", (double)(returned.QuadPart - call.QuadPart) * ms, dohandle);
  return 0;
}
