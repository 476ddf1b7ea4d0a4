#include "bootstrap/run_bootstrap.h"

#include <optional>

#include "bootstrap/fail_fatal.h"
#include "bootstrap/splash.h"
#include "bootstrap/stage_messages.h"
#include "config/client_identifier.h"

namespace {

// Ends the run with the outcome's message, if it has one.
template <typename Outcome>
void Check(Splash& splash, Outcome outcome) {
  if (const std::optional<FatalMessage> message = MessageFor(outcome)) FailFatal(splash, *message);
}

// Loads the module, asks the window to close once this run is over, and hands
// over. The close request comes after everything that can fail.
void StartProtectionModule(Splash& splash, const Manifest& manifest) {
  ProtectionModule module;
  Check(splash, LoadProtectionModule(manifest.handoff_value, manifest.lines, &module));
  splash.RequestClose();
  CallProtectionModule(module);
}

}  // namespace

void RunBootstrap(Splash& splash, const std::string& base_url) {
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
    FailFatal(splash, FatalMessage::Config);
  }
  if (!identifier) FailFatal(splash, FatalMessage::Config);

  // Anything thrown in the stages below (no memory, a module file that cannot
  // be read) would otherwise leave the splash window up in its modal run and
  // the host's load waiting for good; each stage ends through a message of
  // its own.

  // 3. The manifest.
  ManifestResult manifest;
  try {
    manifest = RequestManifest(base_url, *identifier);
  } catch (...) {
    FailFatal(splash, FatalMessage::Http);
  }
  Check(splash, manifest.outcome);

  // 4. The digest check.
  StoreOutcome store = StoreOutcome::kNeedsUpdate;
  try {
    store = ModuleNeedsUpdate(manifest.manifest.module_digest);
  } catch (...) {
    FailFatal(splash, FatalMessage::StoreDirectory);
  }
  Check(splash, store);

  // 5. The update, under its catch-all; the status text is set outside it.
  if (store == StoreOutcome::kNeedsUpdate) {
    splash.SetStatusText("Upgrade files..");
    UpdateOutcome update = UpdateOutcome::kNoDeclaredSize;
    try {
      update = UpdateModuleFile(base_url, manifest.client->Reply().DownloadSize);
    } catch (...) {
      FailFatal(splash, FatalMessage::ModuleInit);
    }
    Check(splash, update);
  }

  // 6. The manifest connection is closed before the module is loaded.
  manifest.client.reset();

  // 7. The hand-off.
  try {
    StartProtectionModule(splash, manifest.manifest);
  } catch (...) {
    FailFatal(splash, FatalMessage::ModuleInit);
  }

  // 8. The payload lines go with `manifest` as the run returns.
}
