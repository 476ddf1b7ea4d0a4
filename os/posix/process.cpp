#include "os/process.h"

#include <unistd.h>

#include <cstdio>

namespace os {

void ShowErrorBox(const BoxText& text, const BoxText& caption) {
  std::fprintf(stderr, "%s: %s\n", caption.utf8, text.utf8);
  std::fflush(stderr);
}

void TerminateSelf(unsigned exit_code) { _exit(static_cast<int>(exit_code)); }

}  // namespace os
