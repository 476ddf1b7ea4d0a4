#include "tools/qstave/module_load.h"

#include <iostream>

ModuleLoad LoadModuleInChild(const std::string&, const std::string&) {
  return {ModuleLoad::kNotTried, "this qstave runs on Linux, which cannot load a Windows module"};
}

int RunModuleLoadChild() {
  std::cerr << "qstave: only the Windows qstave.exe loads modules\n";
  return 64;
}
