/* Times a library's load as a game client would see it, for scripts/bench and
   scripts/bench-signature:

     load_timer.exe LIBRARY

   prints "load_ms=<from the load call to its return> dohandle_ms=<from the
   load call to doHandle>" (dohandle_ms=-1 when no doHandle of stamp_module
   ran). Every time comes from QueryPerformanceCounter in this process.

   Before the clock starts, the host brings up what a game client has up by
   the time it loads the library: its window system (under Wine, the display
   driver and its X connection) and the system font, each the first time in
   a process costing tens to hundreds of milliseconds that vary from one
   process to the next. The library's load is timed without them; with
   QSTAVE_LOAD_TIMER_COLD set in the environment, with them. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static void BringUpWindowSystem(void) {
  HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 16, 16, NULL, NULL, NULL, NULL);
  HDC dc = GetDC(window);
  HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                           "MS Sans Serif");
  HGDIOBJ old = SelectObject(dc, font);
  SIZE extent;
  GetTextExtentPoint32A(dc, "Loading....", 11, &extent);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(window, dc);
  DestroyWindow(window);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: load_timer LIBRARY\n");
    return 64;
  }
  if (GetEnvironmentVariableA("QSTAVE_LOAD_TIMER_COLD", NULL, 0) == 0) BringUpWindowSystem();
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
