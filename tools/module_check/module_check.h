// Placeholder until the module check lands.
#pragma once
#include <string>
#include <string_view>
struct ModuleCheck {
  bool ok = false;
  std::string reason;
};
ModuleCheck CheckModuleImage(std::string_view bytes);
