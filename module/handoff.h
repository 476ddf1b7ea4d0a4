// The hand-off: load the protection module and call its doHandle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os { class ModuleHold; }

// The payload lines, each followed by CR LF. The caller passes c_str(), so an
// empty list gives a pointer to a lone NUL, never null.
std::string JoinPayloadText(const std::vector<std::string>& lines);

// A loaded protection module with everything its entry point is given, made
// before the call so that nothing between the close request and the call can
// fail.
struct ProtectionModule {
  void* entry = nullptr;  // doHandle
  uint32_t handoff = 0;   // HexDigitsToInt of the handoff value
  std::string payload;    // JoinPayloadText of the payload lines
};

enum class HandoffOutcome {
  kLoaded,
  kNotLoadable,   // the loader refused the module file
  kNoEntryPoint,  // it has no export named exactly "doHandle"
};

// Loads the module file by its full path, made from the current directory
// (so the loader cannot pick up another copy from the host's application
// directory, and a folder of any name works), resolves "doHandle"
// case-exactly and prepares the handoff integer and the payload text. The
// module stays loaded for the life of the process. With `held` (a keyed
// library's checked file) the module is loaded through the hold, and a loaded
// image that is not the held file counts as not loadable.
HandoffOutcome LoadProtectionModule(std::string_view handoff_value,
                                    const std::vector<std::string>& lines,
                                    ProtectionModule* module, const os::ModuleHold* held = nullptr);

// Calls doHandle(handoff, payload) through ModuleEntryProc and returns when it
// returns; its result is ignored.
void CallProtectionModule(const ProtectionModule& module);
