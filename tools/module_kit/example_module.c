/* An example protection module in plain C. qStave calls its doHandle once per
   start; it keeps a copy of the payload text (qStave frees the original when
   doHandle returns) and appends one line to "example_module.txt" in the game
   folder (the current directory):

     doHandle handoff=0x0000001F payload=45 bytes "server=127.0.0.1\r\n..."

   The payload is shown between quotes: printable ASCII as it is, CR and LF
   as \r and \n, a quote or backslash with a backslash before it, and every
   other byte as \xHH; the count is of the bytes before the NUL.

   Build (see README, "Writing a protection module"):
     i686-w64-mingw32-gcc -shared -O2 -static-libgcc -s \
       -o qStave.des example_module.c
   It then imports only kernel32.dll and msvcrt.dll, which every Windows has. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "qstave_module.h"

/* The payload as this module keeps it, for use after doHandle has returned. */
static char* g_settings;

/* Writes `text` (`size` bytes) between quotes, escaped as described above. */
static void WriteQuoted(FILE* out, const char* text, size_t size) {
  fputc('"', out);
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (c == '\r') {
      fputs("\\r", out);
    } else if (c == '\n') {
      fputs("\\n", out);
    } else if (c == '"' || c == '\\') {
      fputc('\\', out);
      fputc(c, out);
    } else if (c >= 0x20 && c < 0x7F) {
      fputc(c, out);
    } else {
      fprintf(out, "\\x%02X", c);
    }
  }
  fputc('"', out);
}

/* While "doHandle.wait" exists in the game folder, doHandle waits (60 s at
   most) for "doHandle.go": scripts/demo photographs the splash window, which
   stays on screen until doHandle returns, in that time. A real module has no
   use for this. */
static void WaitWhileAsked(void) {
  if (GetFileAttributesA("doHandle.wait") == INVALID_FILE_ATTRIBUTES) return;
  for (int waited = 0; waited < 60000; waited += 50) {
    if (GetFileAttributesA("doHandle.go") != INVALID_FILE_ATTRIBUTES) return;
    Sleep(50);
  }
}

QSTAVE_DO_HANDLE(handoff, payload) {
  /* The text is valid only until doHandle returns: keep a copy. */
  const size_t size = strlen(payload);
  char* copy = (char*)HeapAlloc(GetProcessHeap(), 0, size + 1);
  if (copy != NULL) {
    memcpy(copy, payload, size + 1);
    if (g_settings != NULL) HeapFree(GetProcessHeap(), 0, g_settings);
    g_settings = copy;
  }

  FILE* out = fopen("example_module.txt", "ab");
  if (out != NULL) {
    fprintf(out, "doHandle handoff=0x%08lX payload=%lu bytes ", (unsigned long)handoff,
            (unsigned long)size);
    WriteQuoted(out, payload, size);
    fputs("\n", out);
    fclose(out);
  }
  WaitWhileAsked();
}
