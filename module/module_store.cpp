#include "module/module_store.h"

#include <string>

#include "config/ascii.h"
#include "module/md5.h"
#include "module/module_file.h"
#include "os/file.h"
#include "update/httpsend.h"

std::string ModuleStorePath(std::string_view game_dir, const char* relative) {
  if (game_dir.empty()) return relative;
  std::string path(game_dir);
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  return path + relative;
}

StoreEntry LookAtModuleStore(std::string_view game_dir, bool make_folder) {
  const std::string file = ModuleStorePath(game_dir, kModuleFile.path);
  if (os::FileExists(file.c_str())) return StoreEntry::kModuleFile;
  const std::string folder = ModuleStorePath(game_dir, kModuleFile.directory);
  if (os::DirectoryExists(folder.c_str())) {
    // A player's start asks nothing more here: its update finds a folder in
    // the file's place when it creates the file.
    if (!make_folder && os::DirectoryExists(file.c_str())) return StoreEntry::kFolderAsFile;
    return StoreEntry::kNoModuleFile;
  }
  if (make_folder) {
    return os::CreateDirectoryOneLevel(folder.c_str()) ? StoreEntry::kNoModuleFile
                                                       : StoreEntry::kFolderBlocked;
  }
  // Making the folder fails where something that is no folder has its name.
  return os::FileExists(folder.c_str()) ? StoreEntry::kFolderBlocked : StoreEntry::kNoFolder;
}

StoreOutcome OutcomeWithoutModuleFile(StoreEntry entry) {
  return entry == StoreEntry::kFolderBlocked ? StoreOutcome::kNoDirectory
                                             : StoreOutcome::kNeedsUpdate;
}

StoreOutcome ModuleNeedsUpdate(std::string_view module_digest) {
  const StoreEntry entry = LookAtModuleStore("", true);
  if (entry != StoreEntry::kModuleFile) return OutcomeWithoutModuleFile(entry);
  return LowerCaseAscii(FileMd5UpperHex(kModuleFile.path)) == module_digest
             ? StoreOutcome::kUpToDate
             : StoreOutcome::kNeedsUpdate;
}

UpdateOutcome UpdateModuleFile(std::string_view base_url, int32_t declared_size) {
  // A manifest reply read to the close declared no size; the module file is
  // left as it is.
  if (declared_size <= 0) return UpdateOutcome::kNoDeclaredSize;
  os::File file = os::File::Open(kModuleFile.path, os::Access::ReadWrite, os::Share::None,
                                 os::Disposition::CreateAlways);
  DownloadToStream(std::string(base_url) + kModuleFile.download_path, file);
  file.Close();
  return UpdateOutcome::kDownloaded;
}
