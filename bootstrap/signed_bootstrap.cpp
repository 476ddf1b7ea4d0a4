// The sequence of a library built with a module key. It differs from the
// unkeyed one only in the module stages: they check the module's signature
// and keep the checked file open against writers until the load has returned.
#include "bootstrap/bootstrap_stages.h"
#include "bootstrap/run_bootstrap.h"
#include "bootstrap/splash.h"
#include "module/signed_store.h"
#include "os/file.h"

void RunBootstrap(Splash& splash, const std::string& base_url, const ModuleKey& key) {
  ManifestResult manifest = RunManifestStages(splash, base_url);

  // 4. The digest check; an up-to-date module is also checked for its
  // signature and stays open from here on.
  os::File held;
  StoreOutcome store = StoreOutcome::kNeedsUpdate;
  try {
    store = ModuleNeedsUpdate(manifest.manifest.module_digest, key, &held);
  } catch (...) {
    FailFatal(splash, FatalMessage::StoreDirectory);
  }
  Check(splash, store);

  // 5. The update: the body is checked before the file is touched.
  if (store == StoreOutcome::kNeedsUpdate) {
    splash.SetStatusText("Upgrade files..");
    UpdateOutcome update = UpdateOutcome::kNoDeclaredSize;
    try {
      update = UpdateModuleFile(base_url, manifest.client->Reply().DownloadSize, key);
    } catch (...) {
      FailFatal(splash, FatalMessage::ModuleInit);
    }
    Check(splash, update);
  }

  // 6. The manifest connection is closed before the module is loaded.
  manifest.client.reset();

  // 7. The hand-off, of the file just written once it is open against writers
  // and checked again.
  try {
    if (!held.IsOpen()) Check(splash, HoldSignedModule(key, &held));
    StartProtectionModule(splash, manifest.manifest, &held);
  } catch (...) {
    FailFatal(splash, FatalMessage::ModuleInit);
  }
}
