#include "os/module_hold.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "os/win32/full_path.h"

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

// Whether `path` names the file `held` has open (the same volume and file
// id); opened with any access but data and every sharing, so the held handle
// and the loader's own stay undisturbed.
bool PathLeadsTo(const wchar_t* path, HANDLE held) {
  const HANDLE opened = CreateFileW(path, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  const bool same = SameFile(opened, held);
  CloseHandle(opened);
  return same;
}

}  // namespace

ModuleHold::ModuleHold() = default;
ModuleHold::ModuleHold(ModuleHold&& other) noexcept = default;
ModuleHold& ModuleHold::operator=(ModuleHold&& other) noexcept = default;
ModuleHold::~ModuleHold() = default;

ModuleHold ModuleHold::Open(const char* path) {
  std::vector<wchar_t> full;
  const size_t n = FullWidePath(path, &full);
  if (n == 0) throw OsError(std::string("cannot name ") + path);

  const HANDLE file = CreateFileW(full.data(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw OsError(std::string("cannot open ") + path);
  ModuleHold hold;
  hold.file_ = File(reinterpret_cast<intptr_t>(file));
  hold.folders_ = std::make_unique<Folders>();

  // The path the file has now, with every junction and link on the way
  // resolved ("\\?\C:\..." or "\\?\UNC\server\share\..."): its folders are
  // real folders, which a hold keeps in place, and it is the path loaded.
  std::vector<wchar_t>& final_path = hold.folders_->full_path;
  final_path.resize(full.size() + 64);
  DWORD m = GetFinalPathNameByHandleW(file, final_path.data(), static_cast<DWORD>(final_path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (m >= final_path.size()) {
    final_path.resize(m + 1);
    m = GetFinalPathNameByHandleW(file, final_path.data(), static_cast<DWORD>(final_path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (m == 0 || m >= final_path.size()) {
    final_path.assign(full.begin(), full.begin() + n);  // a system that cannot say
    m = static_cast<DWORD>(n);
  }
  final_path.resize(m + 1);
  final_path[m] = L'\0';

  // Each folder below the volume's root, down to the file's own: cut the
  // path after each separator in turn. The root is "X:\" (after "\\?\"),
  // or a UNC path's server and share.
  const wchar_t* p = final_path.data();
  const bool prefixed = m > 4 && std::wcsncmp(p, L"\\\\?\\", 4) == 0;
  const size_t first = prefixed ? 4 : 0;
  const bool unc = prefixed ? std::wcsncmp(p + 4, L"UNC\\", 4) == 0 : std::wcsncmp(p, L"\\\\", 2) == 0;
  // The separators that belong to the root: "X:\"; "UNC\server\share\";
  // "\\server\share\".
  const size_t root_separators = !unc ? 1 : prefixed ? 3 : 4;
  size_t separators = 0;
  std::vector<wchar_t> folder(final_path);
  for (size_t i = first; i < m; ++i) {
    if (p[i] != L'\\' || ++separators <= root_separators) continue;
    folder[i] = L'\0';
    const HANDLE h = HoldFolder(folder.data());
    folder[i] = L'\\';
    if (h != INVALID_HANDLE_VALUE) {
      hold.folders_->handles.push_back(h);
    } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
      // Someone holds the folder open so as to rename or remove it: the one
      // thing the hold is there to stop.
      throw OsError("a folder above the module file is held open for renaming");
    }
  }

  // The folders are held from here on; the path must still lead to the file
  // held, or something moved in between.
  if (!PathLeadsTo(final_path.data(), file)) {
    throw OsError(std::string("the module file moved while it was opened: ") + path);
  }
  return hold;
}

void* ModuleHold::Load() const {
  if (!IsOpen()) return nullptr;
  const HMODULE module = LoadLibraryExW(folders_->full_path.data(), nullptr, 0);
  if (module == nullptr) return nullptr;

  // The name the loader mapped the image from, which must lead to the held file.
  std::vector<wchar_t> loaded(folders_->full_path.size() + MAX_PATH);
  const DWORD n = GetModuleFileNameW(module, loaded.data(), static_cast<DWORD>(loaded.size()));
  if (n == 0 || n >= loaded.size()) return nullptr;
  const bool same = PathLeadsTo(loaded.data(), reinterpret_cast<HANDLE>(file_.handle_));
  return same ? reinterpret_cast<void*>(module) : nullptr;
}

}  // namespace os
