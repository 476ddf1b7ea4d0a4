/* qstave_module.h: the entry point of a protection module that qStave loads.

   qStave loads "Brimstave\qStave.des", a 32-bit Windows DLL, and calls its
   export "doHandle" once:

     EAX     the handoff integer: the manifest's first line read as hex digits
             (0 when that line holds anything else)
     EDX     the address of the payload text, never null
     ECX     undefined
     stack   the return address only; doHandle returns with a plain `ret`
             and removes nothing
     kept    EBX, ESI, EDI, EBP and ESP must be as they were; EAX, ECX and
             EDX may be changed; whatever is left in EAX is ignored

   The payload text is the manifest's lines after the second, each followed by
   CR LF (the last one too), then a NUL; with no such lines it is a lone NUL.
   The bytes are passed as the server sent them (Windows-1251 text). The text
   belongs to qStave and is valid only until doHandle returns: copy what you
   keep. doHandle runs inside the game's load of qStave.dll, so the loader
   lock is held: do not wait for other threads or load libraries that start
   threads.

   Neither the cdecl nor the stdcall nor the fastcall convention (ECX, EDX)
   passes arguments this way, so the declaration is easy to get wrong. Define
   the entry point with the macro instead, in one C or C++ file of the module:

     #include "qstave_module.h"

     QSTAVE_DO_HANDLE(handoff, payload) {
       ... handoff is a uint32_t, payload a const char* ...
     }

   It exports the function under the exact name "doHandle" (no underscore,
   no @N, no C++ mangling) and gives it the calling convention above:

   - GCC and Clang (mingw-w64, and Clang for the GNU targets): the function
     itself, cdecl with regparm(3), which passes the first three integer
     arguments in EAX, EDX and ECX and pops nothing.
   - MSVC (and clang-cl): MSVC has no convention that takes arguments in EAX,
     so doHandle is a naked four-instruction thunk that pushes EDX and EAX,
     calls the body as an ordinary cdecl function and returns; the body is a
     static function of the file.

   A module is a 32-bit x86 library: the header refuses other targets. */
#ifndef QSTAVE_MODULE_H
#define QSTAVE_MODULE_H

#include <stdint.h>

#if !defined(__i386__) && !defined(_M_IX86)
#error "A protection module is a 32-bit x86 Windows library: build it for i686 (mingw: i686-w64-mingw32-gcc; MSVC: the x86 tools)."
#endif

#ifdef __cplusplus
#define QSTAVE_MODULE_EXTERN_C extern "C"
#else
#define QSTAVE_MODULE_EXTERN_C
#endif

#if defined(_MSC_VER)

#define QSTAVE_DO_HANDLE(handoff, payload)                                           \
  static void __cdecl qstave_do_handle_body(uint32_t handoff, const char* payload); \
  QSTAVE_MODULE_EXTERN_C __declspec(dllexport) __declspec(naked) void __cdecl        \
  doHandle(void) {                                                                    \
    __asm push edx                                                                    \
    __asm push eax                                                                    \
    __asm call qstave_do_handle_body                                                  \
    __asm add esp, 8                                                                  \
    __asm ret                                                                         \
  }                                                                                   \
  static void __cdecl qstave_do_handle_body(uint32_t handoff, const char* payload)

#elif defined(__GNUC__)

#define QSTAVE_DO_HANDLE(handoff, payload)                                            \
  QSTAVE_MODULE_EXTERN_C __declspec(dllexport) __attribute__((cdecl, regparm(3))) void \
  doHandle(uint32_t handoff, const char* payload);                                     \
  QSTAVE_MODULE_EXTERN_C __declspec(dllexport) __attribute__((cdecl, regparm(3))) void \
  doHandle(uint32_t handoff, const char* payload)

#else
#error "qstave_module.h knows GCC, Clang and MSVC; for another compiler write doHandle as described at the top of this file."
#endif

#endif /* QSTAVE_MODULE_H */
