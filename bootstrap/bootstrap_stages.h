// The parts of the sequence that the run with a module key and the run
// without one share. Only bootstrap/ includes this.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bootstrap/fail_fatal.h"
#include "messages/stage_messages.h"

class Splash;
namespace os { class File; }

// Ends the run with the outcome's message, if it has one.
template <typename Outcome>
void Check(Splash& splash, Outcome outcome) {
  if (const std::optional<FatalMessage> message = MessageFor(outcome)) FailFatal(splash, *message);
}

// Steps 1 to 3: the paint, the configuration and the manifest. Returns only
// with a manifest the module stages can use; every failure ends the run.
ManifestResult RunManifestStages(Splash& splash, const std::string& base_url);

// Steps 4 to 7 with the store operations of the run: the digest check, the
// update when it is needed (given the manifest reply's declared size), each
// under its catch-all; the manifest connection is closed; then the hand-off
// under its own.
void RunModuleStages(Splash& splash, ManifestResult& manifest,
                     const std::function<StoreOutcome()>& check_store,
                     const std::function<UpdateOutcome(int32_t declared_size)>& update,
                     const std::function<void()>& hand_off);

// Loads the module, asks the window to close once this run is over, and hands
// over. The close request comes after everything that can fail. `held`, when
// given, is the module file kept open against writers since its check; it is
// closed once the load has returned.
void StartProtectionModule(Splash& splash, const Manifest& manifest, os::File* held = nullptr);
