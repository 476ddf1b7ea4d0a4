#include <cstddef>

#include "bootstrap/run_bootstrap.h"
#include "update/manifest.h"

// QSTAVE_UPDATE_HOST comes from the build (host, or host:port); nothing else
// in the library can change where it connects to.
constexpr char kBaseUrl[] = "http://" QSTAVE_UPDATE_HOST "/l2/stave/";

namespace {

constexpr bool EndsWith(const char* text, size_t size, const char* suffix, size_t suffix_size) {
  if (suffix_size > size) return false;
  for (size_t i = 0; i < suffix_size; ++i) {
    if (text[size - suffix_size + i] != suffix[i]) return false;
  }
  return true;
}

// The operator's tool forms the same URLs from kBasePath.
static_assert(EndsWith(kBaseUrl, sizeof kBaseUrl - 1, kBasePath, sizeof kBasePath - 1));

}  // namespace
