// Shared helpers of the unit tests.
#pragma once

#include <string>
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

// A regular expression that matches `text` literally.
std::string EscapeRegex(const std::string& text);
