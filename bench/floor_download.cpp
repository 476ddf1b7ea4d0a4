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

#include "bench/floor_client.h"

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

  // The reply: its header block, then the body into one buffer.
  char head[16384];
  const auto receive = [&](char* buffer, size_t size) {
    return static_cast<long>(::recv(fd, buffer, size, 0));
  };
  FloorHead reply;
  char* body = nullptr;
  const char* error = ReceiveFloorHead(receive, head, sizeof head, &reply);
  if (error == nullptr) error = ReceiveFloorBody(receive, piece, reply, &body);
  if (error != nullptr) return Fail(error);
  const size_t length = reply.length;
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
