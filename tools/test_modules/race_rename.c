/* Another program of the player's machine racing a keyed library's load, run
   in the game folder: once "race.go" appears (the test makes it when the
   manifest has been served, so the library is checking the module file), it
   tries again and again to rename "Brimstave" away and put "stranger.des" in
   a new "Brimstave" as "qStave.des", until it succeeds or "race.stop"
   appears (at most 30 s). Prints "refused=N swapped=0|1": how many renames
   the system refused as a sharing violation, and whether one went through. */
#include <windows.h>
#include <stdio.h>

static int Exists(const wchar_t* name) { return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES; }

int main(void) {
  DWORD start = GetTickCount();
  while (!Exists(L"race.go")) {
    if (GetTickCount() - start > 120000) return 2;
    Sleep(1);
  }
  Sleep(200); /* the library has opened the file by now and is reading it */
  long refused = 0;
  int swapped = 0;
  start = GetTickCount();
  while (!Exists(L"race.stop") && GetTickCount() - start < 30000) {
    if (MoveFileW(L"Brimstave", L"Brimstave.away")) {
      CreateDirectoryW(L"Brimstave", NULL);
      CopyFileW(L"stranger.des", L"Brimstave\\qStave.des", FALSE);
      swapped = 1;
      break;
    }
    if (GetLastError() == ERROR_SHARING_VIOLATION) ++refused;
  }
  printf("refused=%ld swapped=%d\n", refused, swapped);
  return 0;
}
