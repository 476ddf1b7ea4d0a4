// A shared libsodium (the system's, natively) exports nothing finer than
// sodium_init(), which makes the choice for every primitive.
#include "module/blake2b_choice.h"

#include <sodium.h>

#include <stdexcept>

void ChooseBlake2bCode() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}
