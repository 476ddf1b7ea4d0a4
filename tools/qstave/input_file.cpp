#include "tools/qstave/input_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "tools/qstave/utf8_path.h"

namespace fs = std::filesystem;

std::string DescribeSize(size_t bytes) {
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  return std::to_string(bytes) + " bytes";
}

bool ReadInputFile(const std::string& path, size_t limit, std::string* bytes, std::string* error) {
  std::error_code ec;
  const fs::file_status status = fs::status(qstave::PathOf(path), ec);
  if (ec || !fs::exists(status)) {
    *error = "cannot read " + path + ": " + (ec ? ec.message() : "no such file");
    return false;
  }
  if (fs::is_directory(status)) {
    *error = path + " is a folder, not a file";
    return false;
  }
  if (!fs::is_regular_file(status)) {
    *error = path + " is a device, pipe or socket, not a file";
    return false;
  }
  const uintmax_t size = fs::file_size(qstave::PathOf(path), ec);
  if (!ec && size > limit) {
    *error = path + " holds " + std::to_string(size) + " bytes, more than the " + DescribeSize(limit) +
             " allowed";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // Read to one byte past the limit: a file that grew meanwhile, or one
  // whose size the system does not tell (as in /proc), is caught there.
  bytes->clear();
  char buffer[64 * 1024];
  while (bytes->size() <= limit) {
    in.read(buffer, sizeof buffer);
    bytes->append(buffer, static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad()) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (bytes->size() > limit) {
    *error = path + " holds more than the " + DescribeSize(limit) + " allowed";
    bytes->clear();
    return false;
  }
  return true;
}
