#include "module/module_store.h"

#include <string>

#include "config/ascii.h"
#include "module/md5.h"
#include "module/module_file.h"
#include "os/file.h"
#include "update/httpsend.h"

StoreOutcome ModuleNeedsUpdate(std::string_view module_digest) {
  if (os::FileExists(kModuleFile.path)) {
    return LowerCaseAscii(FileMd5UpperHex(kModuleFile.path)) == module_digest
               ? StoreOutcome::kUpToDate
               : StoreOutcome::kNeedsUpdate;
  }
  return PrepareStoreDirectory();
}

StoreOutcome PrepareStoreDirectory() {
  if (!os::DirectoryExists(kModuleFile.directory) &&
      !os::CreateDirectoryOneLevel(kModuleFile.directory)) {
    return StoreOutcome::kNoDirectory;
  }
  return StoreOutcome::kNeedsUpdate;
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
