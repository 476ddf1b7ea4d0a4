// The C++ run-time's last resort, as the library links it. libstdc++'s
// default handler for an uncaught exception first prints the exception's
// demangled type to stderr, and that brings its whole demangler and the C99
// printf into the library: a fifth of its code. Inside a game client nobody
// reads that stderr, so the library supplies the handler itself; the linker
// then takes this definition and leaves libstdc++'s out. The ending is the
// same: abort().
#include <cstdlib>

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
