// The bootstrap's stages alone, as the library runs them, timed without the
// splash window: RunBootstrap from the configuration file to doHandle's
// return, with the build's base URL, in the current folder. Window work under
// Wine varies by tens of milliseconds from one start to the next; this is
// what the stages themselves cost. Prints the milliseconds.
//
//   stages_time.exe
#include <windows.h>

#include <cstdio>
#include <string>

#include "bootstrap/run_bootstrap.h"
#include "bootstrap/splash.h"
#include "os/socket.h"

namespace {

class NoWindow final : public Splash {
 public:
  void PaintNow() override {}
  void SetStatusText(const std::string&) override {}
  void HideSplash() override {}
  void RequestClose() override {}
};

}  // namespace

int main() {
  if (!os::StartSockets()) return 1;
  NoWindow splash;
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  RunBootstrap(splash, BuiltInBaseUrl());
  QueryPerformanceCounter(&end);
  std::printf("%.3f ms\n", 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                              static_cast<double>(frequency.QuadPart));
  os::StopSockets();
  return 0;
}
