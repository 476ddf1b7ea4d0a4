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
  // An up-to-date module is checked and held by the digest check; a module
  // just written is held and checked again before the load.
  os::File held;
  RunModuleStages(
      splash, manifest,
      [&] { return ModuleNeedsUpdate(manifest.manifest.module_digest, key, &held); },
      [&](int32_t declared_size) { return UpdateModuleFile(base_url, declared_size, key); },
      [&] {
        if (!held.IsOpen()) Check(splash, HoldSignedModule(key, &held));
        StartProtectionModule(splash, manifest.manifest, &held);
      });
}
