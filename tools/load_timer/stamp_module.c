/* A protection module that only notes when doHandle was called, in the
   process's environment, for load_timer. It takes no arguments and removes
   nothing from the stack, so the register convention of doHandle calls it
   safely. */
#include <windows.h>

#include <stdio.h>

__declspec(dllexport) void doHandle(void) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  char text[32];
  snprintf(text, sizeof text, "%llu", (unsigned long long)now.QuadPart);
  SetEnvironmentVariableA("QSTAVE_DOHANDLE_QPC", text);
}
