// Signing keys for the tests: the same seed gives the same key, so a test can
// name "key 1" and "key 2" without files.
#pragma once

#include <cstdint>

#include "module/module_signature.h"

inline ModuleSecretKey TestSecretKey(uint8_t n) {
  uint8_t seed[32];
  for (uint8_t& b : seed) b = n;
  return ModuleSecretKeyFromSeed(seed);
}

inline ModuleKey TestPublicKey(uint8_t n) { return PublicKeyOf(TestSecretKey(n)); }
