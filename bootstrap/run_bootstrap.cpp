#include "bootstrap/run_bootstrap.h"

#include <optional>

#include "bootstrap/bootstrap_stages.h"
#include "bootstrap/splash.h"
#include "config/client_identifier.h"
#include "module/built_in_key.h"
#include "os/module_hold.h"

void StartProtectionModule(Splash& splash, const Manifest& manifest, os::ModuleHold* held) {
  ProtectionModule module;
  Check(splash, LoadProtectionModule(manifest.handoff_value, manifest.lines, &module, held));
  if (held != nullptr) held->Close();
  splash.RequestClose();
  CallProtectionModule(module);
}

ManifestResult RunManifestStages(Splash& splash, const std::string& base_url) {
  // 1. The start message is handled before the window's first regular paint
  // and the run then blocks the thread, so this is what the player sees
  // throughout.
  splash.PaintNow();

  // 2. The configuration stage, under its catch-all: a missing or unreadable
  // file, or no memory for it, ends with the same message as no TAB.
  std::optional<std::string> identifier;
  try {
    splash.SetStatusText("Loading....");
    identifier = ReadClientIdentifier();
  } catch (...) {
    FailFatal(splash, kConfigurationStageMessage);
  }
  if (!identifier) FailFatal(splash, kConfigurationStageMessage);

  // Anything thrown in the stages below (no memory, a module file that cannot
  // be read) would otherwise leave the splash window up in its modal run and
  // the host's load waiting for good; each stage ends through a message of
  // its own.

  // 3. The manifest.
  ManifestResult manifest;
  try {
    manifest = RequestManifest(base_url, *identifier);
  } catch (...) {
    FailFatal(splash, kManifestStageMessage);
  }
  Check(splash, manifest.outcome);
  return manifest;
}

void RunModuleStages(Splash& splash, ManifestResult& manifest,
                     FunctionRef<StoreOutcome()> check_store,
                     FunctionRef<UpdateOutcome(int32_t declared_size)> update,
                     FunctionRef<void()> hand_off) {
  // 4. The digest check.
  StoreOutcome store = StoreOutcome::kNeedsUpdate;
  try {
    store = check_store();
  } catch (...) {
    FailFatal(splash, kDigestCheckMessage);
  }
  Check(splash, store);

  // 5. The update, under its catch-all; the status text is set outside it.
  if (store == StoreOutcome::kNeedsUpdate) {
    splash.SetStatusText("Upgrade files..");
    UpdateOutcome updated = UpdateOutcome::kNoDeclaredSize;
    try {
      updated = update(manifest.client->Reply().DownloadSize);
    } catch (...) {
      FailFatal(splash, kUpdateStageMessage);
    }
    Check(splash, updated);
  }

  // 6. The manifest connection is closed before the module is loaded.
  manifest.client.reset();

  // 7. The hand-off.
  try {
    hand_off();
  } catch (...) {
    FailFatal(splash, kHandoffStageMessage);
  }
}

void RunBootstrap(Splash& splash, const std::string& base_url) {
  // A build with a module key runs the signed sequence; a build without one
  // never contains it.
  if constexpr (kSignatureCodeBuiltIn) {
    RunBootstrap(splash, base_url, BuiltInModuleKey());
    return;
  }

  ManifestResult manifest = RunManifestStages(splash, base_url);
  RunModuleStages(
      splash, manifest, [&] { return ModuleNeedsUpdate(manifest.manifest.module_digest); },
      [&](int32_t declared_size) { return UpdateModuleFile(base_url, declared_size); },
      [&] { StartProtectionModule(splash, manifest.manifest); });

  // 8. The payload lines go with `manifest` as the run returns.
}
