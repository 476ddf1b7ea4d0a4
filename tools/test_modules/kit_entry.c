/* doHandle defined through the module kit's header and nothing else: it keeps
   what it received in exported variables, so a test can compare them with
   what it passed. Built by the project's GCC (kit_gcc.dll) and, where clang-cl
   is installed, as MSVC builds it (kit_msvc.dll: the header's naked thunk),
   without any C run-time. */
#include "tools/module_kit/qstave_module.h"

QSTAVE_MODULE_EXTERN_C __declspec(dllexport) uint32_t received_handoff;
QSTAVE_MODULE_EXTERN_C __declspec(dllexport) const char* received_payload;
QSTAVE_MODULE_EXTERN_C __declspec(dllexport) uint32_t received_calls;

QSTAVE_DO_HANDLE(handoff, payload) {
  received_handoff = handoff;
  received_payload = payload;
  ++received_calls;
}
