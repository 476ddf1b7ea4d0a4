// What the fuzz targets share: the check that turns a broken oracle into a
// finding, and plain reference versions of the Base64 rules written from
// config/base64.h (a linear search of the alphabet, no table, no bit tricks),
// so that they cannot share a mistake with the decoder they check.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// libFuzzer records an abort as a crash and saves the input that caused it.
#define FUZZ_CHECK(condition)                                                     \
  do {                                                                            \
    if (!(condition)) FuzzCheckFailed(#condition, __FILE__, __LINE__);            \
  } while (0)

[[noreturn]] inline void FuzzCheckFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: oracle failed: %s\n", file, line, what);
  std::abort();
}

// `bytes` cut into pieces of 1 to `span` bytes, their sizes drawn from a small
// generator seeded with `seed`: the ways a stream may arrive.
inline std::vector<std::string> CutIntoPieces(const std::string& bytes, uint32_t seed, size_t span) {
  uint32_t state = seed * 2654435761u + 1;
  std::vector<std::string> pieces;
  for (size_t at = 0; at < bytes.size();) {
    state = state * 1103515245u + 12345u;
    const size_t size = std::min(bytes.size() - at, 1 + (state >> 8) % span);
    pieces.push_back(bytes.substr(at, size));
    at += size;
  }
  return pieces;
}

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline bool InBase64Alphabet(char c) { return kBase64Alphabet.find(c) != std::string_view::npos; }

// The lenient decoder's result: only alphabet characters count, wherever they
// stand; every four give three bytes, three left over give two, two give
// one, one gives nothing.
inline std::string ReferenceBase64Decode(std::string_view text) {
  std::string values;
  for (const char c : text) {
    if (InBase64Alphabet(c)) values += static_cast<char>(kBase64Alphabet.find(c));
  }
  std::string out;
  size_t i = 0;
  for (; i + 4 <= values.size(); i += 4) {
    const unsigned long bits = (static_cast<unsigned long>(values[i]) << 18) |
                               (static_cast<unsigned long>(values[i + 1]) << 12) |
                               (static_cast<unsigned long>(values[i + 2]) << 6) |
                               static_cast<unsigned long>(values[i + 3]);
    out += static_cast<char>((bits >> 16) & 0xFF);
    out += static_cast<char>((bits >> 8) & 0xFF);
    out += static_cast<char>(bits & 0xFF);
  }
  const size_t left = values.size() - i;
  if (left >= 2) out += static_cast<char>((values[i] << 2) | (values[i + 1] >> 4));
  if (left == 3) out += static_cast<char>(((values[i + 1] & 0x0F) << 4) | (values[i + 2] >> 2));
  return out;
}

// A byte the decoder skips, made from any byte: alphabet bytes get the top
// bit set, which takes them out of it. Never NUL when `avoid_nul` is set.
inline char SkippedByte(unsigned char seed, bool avoid_nul) {
  char c = static_cast<char>(seed);
  if (InBase64Alphabet(c)) c = static_cast<char>(seed | 0x80);
  if (avoid_nul && c == '\0') c = '=';
  return c;
}
