# Cross-compiling for 32-bit Windows with Debian's i686 mingw-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)

set(TOOLCHAIN_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)

# Libraries and headers for the target come from the compiler's own tree and
# from any further roots the caller names (the win32 preset adds the prefix
# that scripts/setup installs the cross-built libjpeg into).
# (list(FIND), not IN_LIST: libjpeg-turbo's build reads this file under old
# policies.)
list(FIND CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX} qstave_compiler_root)
if(qstave_compiler_root EQUAL -1)
  list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows test binaries run under Wine when ctest starts them.
find_program(QSTAVE_WINE wine)
if(QSTAVE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QSTAVE_WINE})
endif()
