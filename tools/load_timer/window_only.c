/* The baseline of the load-time measurement: a library whose load only shows
   a borderless topmost window of the splash window's size and hides it again,
   the part of qStave's load that has nothing to do with the module. */
#include <windows.h>

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcA(window, message, w, l);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  WNDCLASSA window_class = {0};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = "QstaveBaselineWindow";
  window_class.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
  if (!RegisterClassA(&window_class)) return FALSE;
  HWND window = CreateWindowExA(WS_EX_TOPMOST, window_class.lpszClassName, "", WS_POPUP, 458, 374,
                                417, 110, NULL, NULL, instance, NULL);
  if (window == NULL) return FALSE;
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  ShowWindow(window, SW_HIDE);
  DestroyWindow(window);
  UnregisterClassA(window_class.lpszClassName, instance);
  return TRUE;
}
