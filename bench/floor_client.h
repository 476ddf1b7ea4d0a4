// The floor clients' reading of a reply: the least that takes a body of a
// declared length into one buffer. Not the library's reader: no line rules,
// no folding, no time limits; a 200 status and a Content-Length line, or
// nothing. Each client supplies its system's receive call.
#ifndef QSTAVE_BENCH_FLOOR_CLIENT_H_
#define QSTAVE_BENCH_FLOOR_CLIENT_H_

#include <cstdlib>
#include <cstring>

struct FloorHead {
  size_t length = 0;            // the declared length of the body
  const char* early = nullptr;  // the body's bytes that came with the header block
  size_t early_size = 0;
};

// Receives the header block into HEAD (CAPACITY bytes) with RECEIVE, a call
// that takes (buffer, size) and returns the bytes received, 0 or less at the
// end. Returns nullptr, or what went wrong.
template <typename Receive>
const char* ReceiveFloorHead(Receive receive, char* head, size_t capacity, FloorHead* out) {
  size_t have = 0;
  const char* end = nullptr;
  while (end == nullptr) {
    const long n = receive(head + have, capacity - 1 - have);
    if (n <= 0) return "no header block";
    have += static_cast<size_t>(n);
    head[have] = '\0';
    end = std::strstr(head, "\r\n\r\n");
  }
  const char* length_line = std::strstr(head, "\r\nContent-Length:");
  if (std::strncmp(head, "HTTP/1.1 200", 12) != 0 || length_line == nullptr) {
    return "not a 200 reply with a length";
  }
  out->length = std::strtoull(length_line + 17, nullptr, 10);
  out->early = end + 4;
  out->early_size = have - static_cast<size_t>(out->early - head);
  if (out->early_size > out->length) out->early_size = out->length;
  return nullptr;
}

// Receives the rest of the body that HEAD announced into one buffer of its
// length, never zeroed, at most PIECE bytes a call (0: as much as the system
// has at once). Returns nullptr and the buffer (to be freed) in *BODY, or
// what went wrong.
template <typename Receive>
const char* ReceiveFloorBody(Receive receive, size_t piece, const FloorHead& head, char** body) {
  *body = static_cast<char*>(std::malloc(head.length));
  if (*body == nullptr) return "no memory for the body";
  std::memcpy(*body, head.early, head.early_size);
  for (size_t got = head.early_size; got < head.length;) {
    const size_t want = piece != 0 && head.length - got > piece ? piece : head.length - got;
    const long n = receive(*body + got, want);
    if (n <= 0) return "the body was cut short";
    got += static_cast<size_t>(n);
  }
  return nullptr;
}

#endif  // QSTAVE_BENCH_FLOOR_CLIENT_H_
