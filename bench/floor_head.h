// The floor clients' reading of a reply's header block: the least that finds
// where the body starts and how long it is. Not the library's reader: no line
// rules, no folding; a 200 status and a Content-Length line, or nothing.
#ifndef QSTAVE_BENCH_FLOOR_HEAD_H_
#define QSTAVE_BENCH_FLOOR_HEAD_H_

#include <cstdlib>
#include <cstring>

struct FloorHead {
  size_t length = 0;       // the declared length of the body
  const char* early = nullptr;  // the body's bytes that came with the header block
  size_t early_size = 0;
};

// HEAD holds HAVE bytes and a terminating NUL. Returns false while the
// header block is incomplete (*DONE false) or when it is not a 200 reply with
// a length (*DONE true).
inline bool ReadFloorHead(const char* head, size_t have, bool* done, FloorHead* out) {
  const char* end = std::strstr(head, "\r\n\r\n");
  *done = end != nullptr;
  if (end == nullptr) return false;
  const char* length_line = std::strstr(head, "\r\nContent-Length:");
  if (std::strncmp(head, "HTTP/1.1 200", 12) != 0 || length_line == nullptr) return false;
  out->length = std::strtoull(length_line + 17, nullptr, 10);
  out->early = end + 4;
  out->early_size = have - static_cast<size_t>(out->early - head);
  if (out->early_size > out->length) out->early_size = out->length;
  return true;
}

// Receives the header block into HEAD (CAPACITY bytes) with RECEIVE, a call
// that takes (buffer, size) and returns the bytes received, 0 or less at the
// end. Returns nullptr, or what went wrong.
template <typename Receive>
const char* ReceiveFloorHead(Receive receive, char* head, size_t capacity, FloorHead* out) {
  size_t have = 0;
  bool done = false;
  while (!done) {
    const long n = receive(head + have, capacity - 1 - have);
    if (n <= 0) return "no header block";
    have += static_cast<size_t>(n);
    head[have] = '\0';
    if (ReadFloorHead(head, have, &done, out)) return nullptr;
  }
  return "not a 200 reply with a length";
}

#endif  // QSTAVE_BENCH_FLOOR_HEAD_H_
