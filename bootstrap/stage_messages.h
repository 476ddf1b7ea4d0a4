// Which message of the table each stage outcome ends with. Success outcomes
// have none; every other outcome has exactly one.
#pragma once

#include <optional>

#include "bootstrap/fail_fatal.h"
#include "module/handoff.h"
#include "module/module_signature.h"
#include "module/module_store.h"
#include "update/manifest.h"

std::optional<FatalMessage> MessageFor(ManifestOutcome outcome);
std::optional<FatalMessage> MessageFor(StoreOutcome outcome);
std::optional<FatalMessage> MessageFor(UpdateOutcome outcome);
std::optional<FatalMessage> MessageFor(HandoffOutcome outcome);
std::optional<FatalMessage> MessageFor(SignatureCheck outcome);
