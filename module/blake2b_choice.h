// Which of libsodium's BLAKE2b codes runs: the SIMD code this processor has
// (SSSE3: about 29 ms for 16 MiB in 32-bit code under Wine), or else the
// portable code (about 45 ms). CMake picks the implementation by how
// libsodium is linked.
#pragma once

// Makes the choice once; any number of calls. Throws std::runtime_error when
// libsodium cannot start.
void ChooseBlake2bCode();
