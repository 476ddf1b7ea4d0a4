// Reading a file an operator names on the command line, bounded: whatever
// the path turns out to be (a folder, /dev/zero, a pipe, a file of many
// gigabytes), the read ends at once with a reason.
#pragma once

#include <cstddef>
#include <string>

// Modules past this size are refused without being read: a 32-bit game
// process could not map one much larger, and a download of it would take
// players minutes.
constexpr size_t kModuleSizeLimit = size_t{256} << 20;  // 256 MiB

// Reads the regular file `path` whole into `*bytes` when it holds at most
// `limit` bytes. Refuses, without opening it, anything that is not a regular
// file (a folder, a device, a pipe, a socket), and a file whose size is over
// `limit` without reading it; a file that grows past `limit` while it is read
// is refused too. False with `*error`: the path and why, e.g.
// "/tmp is a folder, not a file".
bool ReadInputFile(const std::string& path, size_t limit, std::string* bytes, std::string* error);

// "256 MiB", "4096 bytes": a limit for a message.
std::string DescribeSize(size_t bytes);
