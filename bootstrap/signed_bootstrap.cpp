// The sequence of a library built with the signature check. It differs from
// the unkeyed one in the module stages: they check the module's signature,
// the manifest it binds and its sequence, and keep the checked file open
// against writers until the load has returned. Without a key it ends at once.
#include "bootstrap/bootstrap_stages.h"
#include "bootstrap/run_bootstrap.h"
#include "bootstrap/splash.h"
#include "module/signed_store.h"
#include "os/module_hold.h"

void RunBootstrap(Splash& splash, const std::string& base_url, const ModuleKey& key) {
  // No key (a library not yet branded) verifies no module, so the start ends
  // before it sends the player's identifier anywhere: its host is most likely
  // the placeholder, which no operator serves.
  if (IsAllZero(key)) {
    splash.PaintNow();
    FailFatal(splash, kNoModuleKeyMessage);
  }
  ManifestResult manifest = RunManifestStages(splash, base_url);
  // An up-to-date module is checked and held by the digest check; a module
  // just written is held and checked again before the load.
  // A download may not go below the sequence of the valid module held.
  os::ModuleHold held;
  uint64_t held_sequence = 0;
  const Manifest& lines = manifest.manifest;
  RunModuleStages(
      splash, manifest, [&] { return ModuleNeedsUpdate(lines, key, &held, &held_sequence); },
      [&](int32_t declared_size) {
        return UpdateModuleFile(base_url, declared_size, key, lines, held_sequence);
      },
      [&] {
        if (!held.IsOpen()) Check(splash, HoldSignedModule(key, lines, held_sequence, &held));
        StartProtectionModule(splash, lines, &held);
      });
}
