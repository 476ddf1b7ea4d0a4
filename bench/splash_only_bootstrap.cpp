// The benchmark's baseline library, splash_only.dll, is qStave.dll with this
// in place of the bootstrap: the splash window comes up, is painted once and
// goes, and nothing else happens. What qStave.dll's load takes beyond this
// library's is what its stages cost: the configuration file, the manifest,
// the digest, the download and the hand-off.
#include <string>

#include "bootstrap/run_bootstrap.h"
#include "bootstrap/splash.h"

std::string BuiltInBaseUrl() { return ""; }

void RunBootstrap(Splash& splash, const std::string&) {
  splash.PaintNow();
  splash.RequestClose();
}
