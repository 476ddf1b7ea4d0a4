// The floor for a download: the least a client can do to take a body of a
// known length over HTTP/1.0 into memory and write it out. One buffer of the
// declared size, never zeroed; every receive goes straight into it; one write
// at the end. No time limits, no line rules, no checks beyond the status.
// Each receive takes at most PIECE bytes (0: as much as the system has at
// once); the library must take at most 64 KiB at a time. Prints the
// milliseconds from the connect to the written file, as http_download does.
//
//   floor_download PORT PATH PIECE OUT      (the server is on 127.0.0.1)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/floor_head.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "floor_download: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: floor_download PORT PATH PIECE OUT\n");
    return 64;
  }
  const size_t piece = std::strtoull(argv[3], nullptr, 10);
  const int out = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return Fail("cannot open the output");
  const auto start = std::chrono::steady_clock::now();

  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    return Fail("cannot connect");
  }
  const std::string request = std::string("GET ") + argv[2] + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    return Fail("cannot send");
  }

  // The header block, with whatever of the body came along.
  char head[16384];
  FloorHead reply;
  const char* error = ReceiveFloorHead(
      [&](char* buffer, size_t size) { return static_cast<long>(::recv(fd, buffer, size, 0)); }, head,
      sizeof head, &reply);
  if (error != nullptr) return Fail(error);
  const size_t length = reply.length;

  char* body = static_cast<char*>(std::malloc(length));
  if (body == nullptr) return Fail("no memory for the body");
  std::memcpy(body, reply.early, reply.early_size);
  for (size_t got = reply.early_size; got < length;) {
    const size_t want = piece != 0 && length - got > piece ? piece : length - got;
    const ssize_t n = ::recv(fd, body + got, want, 0);
    if (n <= 0) return Fail("the body was cut short");
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  for (size_t put = 0; put < length;) {
    const ssize_t n = ::write(out, body + put, length - put);
    if (n <= 0) return Fail("cannot write the output");
    put += static_cast<size_t>(n);
  }
  ::close(out);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::free(body);
  std::printf("%.3f ms\n", took.count());
  return 0;
}
