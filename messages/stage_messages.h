// Which message of the table each stage outcome ends with, decided here once
// for the library and the operator's tool. Success outcomes have none; every
// other outcome has exactly one.
#pragma once

#include <optional>

#include "messages/fatal_messages.h"
#include "module/handoff.h"
#include "module/module_signature.h"
#include "module/module_store.h"
#include "update/manifest.h"

std::optional<FatalMessage> MessageFor(ManifestOutcome outcome);
std::optional<FatalMessage> MessageFor(StoreOutcome outcome);
std::optional<FatalMessage> MessageFor(UpdateOutcome outcome);
std::optional<FatalMessage> MessageFor(HandoffOutcome outcome);
std::optional<FatalMessage> MessageFor(SignatureCheck outcome);

// What ends a start when a stage throws (the platform's own error text is
// never shown). The configuration stage has no outcome of its own: a file
// that names no client identifier ends with its message too.
inline constexpr FatalMessage kConfigurationStageMessage = FatalMessage::Config;
inline constexpr FatalMessage kManifestStageMessage = FatalMessage::Http;
inline constexpr FatalMessage kDigestCheckMessage = FatalMessage::StoreDirectory;
inline constexpr FatalMessage kUpdateStageMessage = FatalMessage::ModuleInit;
inline constexpr FatalMessage kHandoffStageMessage = FatalMessage::ModuleInit;
// A library with the signature check whose record holds no key (all zero, not
// yet branded) can verify no module: its start ends at once with this one,
// as every start would after the download.
inline constexpr FatalMessage kNoModuleKeyMessage = FatalMessage::ModuleInit;
