#include "module/file_blocks.h"

#include <string>
#include <vector>

#include "os/file.h"

void ReadFileBlocks(os::File& file, uint64_t size, const char* path,
                    const std::function<void(const uint8_t* data, size_t size)>& consume) {
  uint64_t remaining = size;
  std::vector<uint8_t> block(64 * 1024);
  while (remaining > 0) {
    const size_t want = remaining < block.size() ? static_cast<size_t>(remaining) : block.size();
    const long long got = file.Read(block.data(), want);
    if (got < 0) throw os::OsError(std::string("cannot read ") + path);
    if (got == 0) break;  // the file shrank since it was opened
    consume(block.data(), static_cast<size_t>(got));
    remaining -= static_cast<uint64_t>(got);
  }
}
