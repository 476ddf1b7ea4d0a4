#include <string_view>

#include "bootstrap/run_bootstrap.h"
#include "update/manifest.h"

// QSTAVE_UPDATE_HOST comes from the build (host, or host:port); nothing else
// in the library can change where it connects to.
constexpr char kBaseUrl[] = "http://" QSTAVE_UPDATE_HOST "/l2/stave/";

// The operator's tool forms the same URLs from kBasePath.
namespace {
constexpr std::string_view kUrl = kBaseUrl;
constexpr std::string_view kPath = kBasePath;
static_assert(kUrl.size() > kPath.size() && kUrl.substr(kUrl.size() - kPath.size()) == kPath);
}  // namespace
