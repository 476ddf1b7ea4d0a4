// The floor for a download under Windows Sockets: floor_download's least a
// client can do, on Winsock. One buffer of the declared size; every receive
// (at most 64 KiB, as the library's) goes straight into it and waits as the
// library's does, a blocking recv with a receive time-out; one WriteFile at
// the end into a file created as the library creates the module file. What
// the library's download takes beyond this is its own; the rest is the
// cost of the system's socket and file calls (under Wine, of Wine's).
// Prints the milliseconds from the connect to the written file, as
// http_download does.
//
//   floor_download_win32.exe PORT PATH OUT      (the server is on 127.0.0.1)
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/floor_client.h"

namespace {

constexpr int kPiece = 65536;

int Fail(const char* what) {
  std::fprintf(stderr, "floor_download_win32: %s\n", what);
  return 1;
}

double NowMs() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor_download_win32.exe PORT PATH OUT\n");
    return 64;
  }
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return Fail("no Windows Sockets");
  const HANDLE out = CreateFileA(argv[3], GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return Fail("cannot open the output");
  const double start = NowMs();

  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const DWORD wait_ms = 90000;
  if (s == INVALID_SOCKET ||
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms),
                 sizeof wait_ms) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    return Fail("cannot connect");
  }
  const std::string request = std::string("GET ") + argv[2] + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (send(s, request.data(), static_cast<int>(request.size()), 0) !=
      static_cast<int>(request.size())) {
    return Fail("cannot send");
  }

  // The reply: its header block, then the body into one buffer.
  static char head[kPiece + 1];
  const auto receive = [&](char* buffer, size_t size) {
    return static_cast<long>(recv(s, buffer, static_cast<int>(size), 0));
  };
  FloorHead reply;
  char* body = nullptr;
  const char* error = ReceiveFloorHead(receive, head, sizeof head, &reply);
  if (error == nullptr) error = ReceiveFloorBody(receive, kPiece, reply, &body);
  if (error != nullptr) return Fail(error);
  const size_t length = reply.length;
  closesocket(s);
  DWORD put = 0;
  if (!WriteFile(out, body, static_cast<DWORD>(length), &put, nullptr) || put != length) {
    return Fail("cannot write the output");
  }
  CloseHandle(out);
  const double took = NowMs() - start;
  std::free(body);
  WSACleanup();
  std::printf("%.3f ms\n", took);
  return 0;
}
