// Shared helpers of the unit tests.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A fresh empty directory that is the current directory for the test's
// lifetime; the previous current directory and the tree are restored/removed
// afterwards.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Writes `bytes` to `path` (relative to the current directory), replacing it.
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The whole content of `path`; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// The names in the folder `dir`, sorted.
std::vector<std::string> SortedEntries(const std::string& dir = ".");

// A regular expression that matches `text` literally.
std::string EscapeRegex(const std::string& text);

// A copy of `bytes` in a heap block of exactly their size. A parser handed
// view() cannot read past the end unseen by AddressSanitizer: a std::string
// keeps a NUL, and often spare capacity, behind its bytes.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view bytes);
  std::string_view view() const { return std::string_view(data_.get(), size_); }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_;
};
