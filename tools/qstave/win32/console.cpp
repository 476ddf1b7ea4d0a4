#include "tools/qstave/console.h"

#include <windows.h>

#include <cstring>
#include <iostream>
#include <streambuf>

namespace qstave {

namespace {

// How many bytes at the end of `bytes` are the start of a UTF-8 character
// whose remaining bytes have not been written yet.
size_t IncompleteTail(const char* bytes, size_t size) {
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto b = static_cast<unsigned char>(bytes[size - back]);
    if ((b & 0xC0u) == 0x80u) continue;  // a continuation byte: look further back
    const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// A stream buffer over a console window: UTF-8 in, UTF-16 out through
// WriteConsoleW, which shows every character the console font has whatever
// the console's code page. A character split across two writes waits for its
// second half; bytes that are not UTF-8 show as U+FFFD.
class ConsoleBuffer final : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) { setp(bytes_, bytes_ + kSize); }

 protected:
  int_type overflow(int_type c) override {
    if (!Write()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override { return Write() ? 0 : -1; }

 private:
  static constexpr size_t kSize = 1024;

  // Writes the whole characters of the buffer and keeps an incomplete tail.
  bool Write() {
    const size_t size = static_cast<size_t>(pptr() - pbase());
    const size_t tail = IncompleteTail(bytes_, size);  // at most 3, so a full buffer always moves
    const size_t whole = size - tail;
    bool ok = true;
    if (whole > 0) {
      const int units = MultiByteToWideChar(CP_UTF8, 0, bytes_, static_cast<int>(whole), wide_, kSize);
      DWORD written = 0;
      for (int done = 0; ok && done < units; done += static_cast<int>(written)) {
        ok = WriteConsoleW(console_, wide_ + done, static_cast<DWORD>(units - done), &written, nullptr) &&
             written > 0;
      }
    }
    std::memmove(bytes_, bytes_ + whole, tail);
    setp(bytes_, bytes_ + kSize);
    pbump(static_cast<int>(tail));
    return ok;
  }

  HANDLE console_;
  char bytes_[kSize];
  wchar_t wide_[kSize];  // UTF-8 never takes fewer bytes than UTF-16 takes units
};

// `stream` writes through a ConsoleBuffer when `handle` is a console window.
void UseConsoleBuffer(std::ostream& stream, DWORD handle) {
  HANDLE console = GetStdHandle(handle);
  DWORD mode = 0;
  if (GetFileType(console) != FILE_TYPE_CHAR || !GetConsoleMode(console, &mode)) return;
  // Lives as long as the streams do, to the end of the process.
  static ConsoleBuffer* buffers[2] = {};
  ConsoleBuffer*& buffer = buffers[handle == STD_OUTPUT_HANDLE ? 0 : 1];
  if (buffer == nullptr) buffer = new ConsoleBuffer(console);
  stream.rdbuf(buffer);
}

}  // namespace

bool StandardErrorIsTerminal() {
  return GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
}

void ShowUtf8OnConsole() {
  UseConsoleBuffer(std::cout, STD_OUTPUT_HANDLE);
  UseConsoleBuffer(std::cerr, STD_ERROR_HANDLE);
}

}  // namespace qstave
