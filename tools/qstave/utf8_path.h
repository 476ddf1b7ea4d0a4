// Names as the tool holds them, UTF-8 text, made into std::filesystem paths.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qstave {

// The path the UTF-8 name `name` stands for. The tool's narrow strings are
// UTF-8 on every system (on Windows its manifest makes the system's narrow
// functions and argv UTF-8, and path::string() gives UTF-8), but a path made
// from a narrow string on Windows reads it in the C library's code page; so
// names go through here. A name that is not UTF-8 (an older Windows hands
// argv over in its ANSI code page) is taken as the system reads it.
inline std::filesystem::path PathOf(const std::string& name) {
  try {
    return std::filesystem::u8path(name);
  } catch (const std::system_error&) {
    return std::filesystem::path(name);
  }
}

}  // namespace qstave
