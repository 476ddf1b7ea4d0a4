#include "os/module_hold.h"

#include <windows.h>

#include <utility>
#include <vector>

namespace os {

struct ModuleHold::Folders {
  std::vector<wchar_t> full_path;  // NUL-terminated
  std::vector<HANDLE> handles;

  ~Folders() {
    for (HANDLE h : handles) CloseHandle(h);
  }
};

namespace {

// Listing access: a handle with it takes part in sharing, so while it is open
// without FILE_SHARE_DELETE nobody can rename or remove the folder. (A handle
// that may only read attributes takes no part in sharing.)
HANDLE HoldFolder(const wchar_t* folder) {
  return CreateFileW(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x;
  BY_HANDLE_FILE_INFORMATION y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

ModuleHold::ModuleHold() = default;
ModuleHold::ModuleHold(ModuleHold&& other) noexcept = default;
ModuleHold& ModuleHold::operator=(ModuleHold&& other) noexcept = default;
ModuleHold::~ModuleHold() = default;

ModuleHold ModuleHold::Open(const char* path) {
  const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (length <= 0) throw OsError(std::string("cannot name ") + path);
  std::vector<wchar_t> wide(static_cast<size_t>(length));
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);

  ModuleHold hold;
  hold.folders_ = std::make_unique<Folders>();
  std::vector<wchar_t>& full = hold.folders_->full_path;
  full.resize(MAX_PATH);
  DWORD n = GetFullPathNameW(wide.data(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(wide.data(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) throw OsError(std::string("cannot name ") + path);
  full.resize(n + 1);

  // Each folder from the one below the root ("C:\" or "\\server\share\") down
  // to the file's own: cut the path after each separator in turn.
  std::vector<wchar_t> folder(full);
  size_t first = 3;
  if (n > 2 && full[0] == L'\\' && full[1] == L'\\') {
    // A UNC path: the server and the share are the root.
    size_t separators = 0;
    for (first = 2; first < n && separators < 2; ++first) separators += full[first] == L'\\';
  }
  hold.folders_->handles.reserve(16);
  for (size_t i = first; i < n; ++i) {
    if (full[i] != L'\\') continue;
    folder[i] = L'\0';
    const HANDLE h = HoldFolder(folder.data());
    folder[i] = L'\\';
    if (h != INVALID_HANDLE_VALUE) hold.folders_->handles.push_back(h);
  }

  const HANDLE file = CreateFileW(full.data(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw OsError(std::string("cannot open ") + path);
  hold.file_ = File(reinterpret_cast<intptr_t>(file));
  return hold;
}

bool ModuleHold::IsOpen() const { return file_.IsOpen(); }

File& ModuleHold::file() { return file_; }

void* ModuleHold::Load() const {
  if (!IsOpen()) return nullptr;
  const HMODULE module = LoadLibraryExW(folders_->full_path.data(), nullptr, 0);
  if (module == nullptr) return nullptr;

  // The name the loader mapped the image from, opened to compare it with the
  // held file; any access but data, and every sharing, so the held handle and
  // the loader's own stay undisturbed.
  std::vector<wchar_t> loaded(folders_->full_path.size() + MAX_PATH);
  const DWORD n = GetModuleFileNameW(module, loaded.data(), static_cast<DWORD>(loaded.size()));
  if (n == 0 || n >= loaded.size()) return nullptr;
  const HANDLE image = CreateFileW(loaded.data(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (image == INVALID_HANDLE_VALUE) return nullptr;
  const bool same = SameFile(image, reinterpret_cast<HANDLE>(file_.handle_));
  CloseHandle(image);
  return same ? reinterpret_cast<void*>(module) : nullptr;
}

void ModuleHold::Close() {
  // A read handle whose close fails loses nothing: the load has returned.
  try {
    file_.Close();
  } catch (const OsError&) {
  }
  file_ = File();
  folders_.reset();
}

}  // namespace os
