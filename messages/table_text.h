// The message table's texts are written once, as UTF-8 in the source, and
// turned into UTF-16 (for the wide message box) and Windows-1251 (the table's
// stored form) by constexpr code when the library is compiled. The library
// holds all three as constant data and converts nothing while it runs, so
// nothing that could fail stands between a failure and its box.
//
// A text that is not well-formed UTF-8, or holds a character outside the
// Basic Multilingual Plane or without a Windows-1251 byte, does not compile:
// the throw below is reached during constant evaluation.
#pragma once

#include <cstddef>
#include <stdexcept>

namespace messages {

// The characters of Windows-1251's bytes 0x80 to 0xBF, in byte order; 0x98 is
// unassigned (0). Bytes below 0x80 are ASCII; 0xC0 to 0xFF are U+0410 to
// U+044F, "А" to "я", in order.
inline constexpr char16_t kWindows1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
};

// The Windows-1251 byte of the character `c`, or -1 when it has none.
constexpr int Windows1251ByteOf(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (c >= 0x0410 && c <= 0x044F) return static_cast<int>(c - 0x0410 + 0xC0);
  for (int i = 0; i < 64; ++i) {
    if (kWindows1251High[i] == c) return 0x80 + i;
  }
  return -1;
}

// Decodes the character of the `size` bytes of `utf8` that starts at `*pos`
// and moves `*pos` past it. Throws on bytes that are not well-formed UTF-8
// (no overlong forms, no surrogates).
template <typename Char>
constexpr char32_t NextCharacter(const Char* utf8, size_t size, size_t* pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned char lead = byte(*pos);
  size_t extra = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    c = lead;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    extra = 1;
    c = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    extra = 2;
    c = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    extra = 3;
    c = lead & 0x07u;
  } else {
    throw std::logic_error("not UTF-8: a byte that starts no character");
  }
  if (size - *pos <= extra) throw std::logic_error("not UTF-8: a character cut short");
  for (size_t i = 1; i <= extra; ++i) {
    if ((byte(*pos + i) & 0xC0u) != 0x80u) {
      throw std::logic_error("not UTF-8: a missing continuation byte");
    }
    c = (c << 6) | (byte(*pos + i) & 0x3Fu);
  }
  const char32_t least[] = {0, 0x80, 0x800, 0x10000};
  if (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    throw std::logic_error("not UTF-8: an overlong form, a surrogate or past U+10FFFF");
  }
  *pos += 1 + extra;
  return c;
}

// The number of characters of a UTF-8 literal, without its NUL.
template <typename Char, size_t N>
constexpr size_t CharacterCount(const Char (&utf8)[N]) {
  size_t count = 0;
  for (size_t pos = 0; pos < N - 1; ++count) NextCharacter(utf8, N - 1, &pos);
  return count;
}

// One text of the table in its two derived forms, each NUL-terminated. Every
// character is one UTF-16 unit and one Windows-1251 byte, so both hold
// `Length` of them.
template <size_t Length>
struct TableText {
  char16_t utf16[Length + 1];
  char windows1251[Length + 1];
};

// The UTF-16 and Windows-1251 forms of a UTF-8 literal of `Length`
// characters (CharacterCount of it).
template <size_t Length, typename Char, size_t N>
constexpr TableText<Length> EncodeTableText(const Char (&utf8)[N]) {
  TableText<Length> out{};
  size_t pos = 0;
  for (size_t i = 0; i < Length; ++i) {
    const char32_t c = NextCharacter(utf8, N - 1, &pos);
    const int byte = Windows1251ByteOf(c);
    if (c > 0xFFFF || byte < 0) throw std::logic_error("a character without a Windows-1251 byte");
    out.utf16[i] = static_cast<char16_t>(c);
    out.windows1251[i] = static_cast<char>(static_cast<unsigned char>(byte));
  }
  if (pos != N - 1) throw std::logic_error("Length is not the text's character count");
  return out;
}

}  // namespace messages
