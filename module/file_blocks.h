// Reading a module file once, block by block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace os { class File; }

// Reads `file` sequentially from its current position in blocks of 64 KiB,
// up to `size` bytes (the size it had when it was opened), and hands each
// block to `consume`; the file is never held in memory whole. Stops early
// when the file has shrunk since. Throws os::OsError naming `path` when a
// read fails.
void ReadFileBlocks(os::File& file, uint64_t size, const char* path,
                    const std::function<void(const uint8_t* data, size_t size)>& consume);
