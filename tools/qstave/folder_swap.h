// The steps that put a finished published tree in place: the tool's own,
// with a Win32 and a POSIX implementation picked by CMake.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qstave {

enum class FolderExchange {
  kExchanged,    // each folder now has the other's name
  kUnsupported,  // this system or file system cannot exchange folders in one step
  kFailed,       // it can, but this exchange failed (`*error` says why)
};

// Swaps the names of the folders `a` and `b` in one step, so a reader of
// either name finds one of the two folders, never none. POSIX (Linux):
// renameat2 with RENAME_EXCHANGE; kUnsupported where the kernel or the file
// system lacks it. Windows has no such step: always kUnsupported.
FolderExchange ExchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b,
                               std::string* error);

// Moves `from` to `to` in one step; a file or symbolic link at `to` is
// replaced, so a reader of `to` gets the old one or the new one, never
// none. Both lie on one volume. POSIX: rename(2). Windows: MoveFileExW with
// MOVEFILE_REPLACE_EXISTING, tried again for up to 2 seconds while another
// program (a web server sending the file) holds `to` open without sharing
// its deletion. False with `*error`.
bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::string* error);

// An exclusive hold on a folder for as long as the object lives, so that two
// publishes never write beside one tree at once (the later one would take
// the earlier one's work folder for a leftover). POSIX: flock(2) on the
// folder itself, released when the process ends however it ends. Windows:
// nothing is held (Acquire always succeeds).
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // False with `*error` when another process holds `folder`, or it cannot
  // be opened.
  bool Acquire(const std::filesystem::path& folder, std::string* error);

 private:
  intptr_t handle_ = -1;
};

}  // namespace qstave
