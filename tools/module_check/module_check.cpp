#include "tools/module_check/module_check.h"
ModuleCheck CheckModuleImage(std::string_view bytes) {
  ModuleCheck c;
  c.ok = bytes.size() > 2 && bytes.substr(0, 2) == "MZ";
  if (!c.ok) c.reason = "not a PE";
  return c;
}
