// The static libsodium of scripts/setup, linked into the DLL: only BLAKE2b's
// choice is made, with the two calls sodium_init() makes for it.
// sodium_init() would also make the choice for every other primitive and so
// link all their code (Argon2, ChaCha20, Salsa20, Poly1305, X25519: some
// 70 KB) into the DLL; verifying a signature needs nothing else it sets up.
#include "module/blake2b_choice.h"

#include <sodium.h>

// libsodium's own, from its src/libsodium/include/sodium/private/implementations.h,
// which it does not install.
extern "C" int _crypto_generichash_blake2b_pick_best_implementation(void);

void ChooseBlake2bCode() {
  static const bool chosen = [] {
    _sodium_runtime_get_cpu_features();
    _crypto_generichash_blake2b_pick_best_implementation();
    return true;
  }();
  (void)chosen;
}
