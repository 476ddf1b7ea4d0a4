/* Another program of the player's machine racing a keyed library's load, run
   in the game folder: once "race.go" appears (the test makes it when the
   manifest has been served, so the library is checking the module file), it
   tries again and again to rename "Brimstave" away and put "stranger.des" in
   a new "Brimstave" as "qStave.des", until it succeeds or "race.stop"
   appears (at most 30 s). With --hold-first it opens "Brimstave" for
   renaming before anything else starts, and renames through that handle.
   Prints "refused=N swapped=0|1": how many renames the system refused as a
   sharing violation, and whether one went through. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static int Exists(const wchar_t* name) { return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES; }

/* Renames the folder `held` to "Brimstave.away" through its own handle. */
static BOOL RenameHeld(HANDLE held) {
  static const wchar_t kAway[] = L"Brimstave.away";
  char buffer[sizeof(FILE_RENAME_INFO) + sizeof kAway];
  FILE_RENAME_INFO* info = (FILE_RENAME_INFO*)buffer;
  memset(buffer, 0, sizeof buffer);
  info->FileNameLength = sizeof kAway - sizeof(wchar_t);
  memcpy(info->FileName, kAway, sizeof kAway);
  return SetFileInformationByHandle(held, FileRenameInfo, info, sizeof buffer);
}

int main(int argc, char** argv) {
  HANDLE held = INVALID_HANDLE_VALUE;
  if (argc > 1 && strcmp(argv[1], "--hold-first") == 0) {
    held = CreateFileW(L"Brimstave", DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (held == INVALID_HANDLE_VALUE) return 3;
    HANDLE ready = CreateFileW(L"race.ready", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    CloseHandle(ready);
  }
  DWORD start = GetTickCount();
  while (!Exists(L"race.go")) {
    if (Exists(L"race.stop") || GetTickCount() - start > 300000) {
      printf("refused=0 swapped=0 (never started)\n");
      return 2;
    }
    Sleep(1);
  }
  Sleep(200); /* the library has opened the file by now and is reading it */
  long refused = 0;
  int swapped = 0;
  start = GetTickCount();
  while (!Exists(L"race.stop") && GetTickCount() - start < 30000) {
    const BOOL renamed = held != INVALID_HANDLE_VALUE ? RenameHeld(held)
                                                      : MoveFileW(L"Brimstave", L"Brimstave.away");
    if (renamed) {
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
