#include "messages/stage_messages.h"

std::optional<FatalMessage> MessageFor(ManifestOutcome outcome) {
  switch (outcome) {
    case ManifestOutcome::kOk:
      return std::nullopt;
    case ManifestOutcome::kTooFewLines:
      return FatalMessage::NoData;
    case ManifestOutcome::kNotOk:
    case ManifestOutcome::kEmptyKeyLine:
      break;
  }
  return FatalMessage::Http;
}

std::optional<FatalMessage> MessageFor(StoreOutcome outcome) {
  switch (outcome) {
    case StoreOutcome::kUpToDate:
    case StoreOutcome::kNeedsUpdate:
      return std::nullopt;
    case StoreOutcome::kNoDirectory:
      break;
    case StoreOutcome::kNotSigned:
      return FatalMessage::ModuleInit;
  }
  return FatalMessage::StoreDirectory;
}

std::optional<FatalMessage> MessageFor(UpdateOutcome outcome) {
  switch (outcome) {
    case UpdateOutcome::kDownloaded:
      return std::nullopt;
    case UpdateOutcome::kNoDeclaredSize:
      break;
    case UpdateOutcome::kNotSigned:
      return FatalMessage::ModuleInit;
  }
  return FatalMessage::UpdateSize;
}

std::optional<FatalMessage> MessageFor(HandoffOutcome outcome) {
  switch (outcome) {
    case HandoffOutcome::kLoaded:
      return std::nullopt;
    case HandoffOutcome::kNotLoadable:
    case HandoffOutcome::kNoEntryPoint:
      break;
  }
  return FatalMessage::ModuleInit;
}

std::optional<FatalMessage> MessageFor(SignatureCheck outcome) {
  switch (outcome) {
    case SignatureCheck::kValid:
      return std::nullopt;
    case SignatureCheck::kMissing:
    case SignatureCheck::kWrong:
      break;
  }
  return FatalMessage::ModuleInit;
}
