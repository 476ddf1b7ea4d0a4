#include "module/handoff.h"

#include "config/CONVUNIT.h"
#include "module/module_entry.h"
#include "module/module_file.h"
#include "os/module_hold.h"
#include "os/module_loader.h"

std::string JoinPayloadText(const std::vector<std::string>& lines) {
  size_t size = 0;
  for (const auto& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void CallModuleEntry(void* entry, uint32_t handoff, const char* payload) {
  reinterpret_cast<ModuleEntryProc>(entry)(handoff, payload);
}

HandoffOutcome LoadProtectionModule(std::string_view handoff_value,
                                    const std::vector<std::string>& lines,
                                    ProtectionModule* module, const os::ModuleHold* held) {
  void* library = held != nullptr ? held->Load() : os::LoadModule(kModuleFile.path);
  if (library == nullptr) return HandoffOutcome::kNotLoadable;
  module->entry = os::FindExport(library, "doHandle");
  if (module->entry == nullptr) return HandoffOutcome::kNoEntryPoint;
  module->payload = JoinPayloadText(lines);
  module->handoff = HexDigitsToInt(handoff_value);
  return HandoffOutcome::kLoaded;
}

void CallProtectionModule(const ProtectionModule& module) {
  CallModuleEntry(module.entry, module.handoff, module.payload.c_str());
}
