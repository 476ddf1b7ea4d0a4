// Signing keys for the tests: the same seed gives the same key, so a test can
// name "key 1" and "key 2" without files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/module_signature.h"

inline ModuleSecretKey TestSecretKey(uint8_t n) {
  uint8_t seed[32];
  for (uint8_t& b : seed) b = n;
  return ModuleSecretKeyFromSeed(seed);
}

inline ModuleKey TestPublicKey(uint8_t n) { return PublicKeyOf(TestSecretKey(n)); }

// `module` signed with test key `n` for a manifest whose handoff value is
// `handoff` and whose payload lines are `lines`, at `sequence`.
inline std::string SignedForTest(std::string_view module, uint8_t n, std::string handoff = "1F",
                                 std::vector<std::string> lines = {}, uint64_t sequence = 1) {
  return SignModule(module, TestSecretKey(n),
                    ManifestToSign{std::move(handoff), std::move(lines), sequence, false});
}
