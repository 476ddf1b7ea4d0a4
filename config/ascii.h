// ASCII-only text helpers for protocol text. Only "A"-"Z" and "a"-"z" ever
// change case: bytes 128-255 (Cyrillic in Windows-1251 among them) are left
// exactly as they are, whatever the system's code page.
#pragma once

#include <string>
#include <string_view>

inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string UpperCaseAscii(std::string_view text);
std::string LowerCaseAscii(std::string_view text);

// `text` without the blanks at either end; every byte up to and including
// space counts as blank (TAB and the other control bytes too).
std::string_view TrimBlanks(std::string_view text);

// `text` begins with `prefix`, ASCII letters compared without case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
