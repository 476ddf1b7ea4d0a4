#include "tools/scripted_server/listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <utility>

namespace scripted {
namespace {

SOCKET S(intptr_t handle) { return static_cast<SOCKET>(handle); }

// Whether `s` has something to read (or to accept) now; -1 when select failed.
int Ready(SOCKET s) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval now{0, 0};
  const int n = ::select(0, &readable, nullptr, nullptr, &now);
  return n == SOCKET_ERROR ? -1 : n;
}

}  // namespace

ReadStatus Connection::ReadNow(char* buffer, size_t size, size_t* got) {
  *got = 0;
  if (!IsOpen()) return ReadStatus::kEnded;
  const int ready = Ready(S(handle_));
  if (ready <= 0) return ready == 0 ? ReadStatus::kNothingYet : ReadStatus::kEnded;
  const int want = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  const int n = ::recv(S(handle_), buffer, want, 0);
  if (n > 0) {
    *got = static_cast<size_t>(n);
    return ReadStatus::kData;
  }
  if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) return ReadStatus::kNothingYet;
  return ReadStatus::kEnded;
}

bool Connection::SendAll(const char* data, size_t size) {
  if (!IsOpen()) return false;
  while (size > 0) {
    const int want = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    const int put = ::send(S(handle_), data, want, 0);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

void Connection::ShutdownSend() {
  if (IsOpen()) ::shutdown(S(handle_), SD_SEND);
}

void Connection::Close() {
  if (IsOpen()) ::closesocket(S(std::exchange(handle_, kInvalid)));
}

void Connection::CloseAbortively() {
  if (!IsOpen()) return;
  linger l{};
  l.l_onoff = 1;
  l.l_linger = 0;
  ::setsockopt(S(handle_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  Close();
}

Listener::Listener() {
  WSADATA data;
  started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

Listener::~Listener() {
  Close();
  if (started_) ::WSACleanup();
}

bool Listener::ListenOnLoopback(uint16_t port, uint16_t* bound_port) {
  Close();
  if (!started_) return false;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  handle_ = static_cast<intptr_t>(s);
  // Another listener on the same port must make this one fail, not share it.
  const BOOL on = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    Close();
    return false;
  }
  *bound_port = ntohs(addr.sin_port);
  return true;
}

AcceptStatus Listener::AcceptNow(Connection* connection) {
  if (handle_ == Connection::kInvalid) return AcceptStatus::kFailed;
  const int ready = Ready(S(handle_));
  if (ready <= 0) return ready == 0 ? AcceptStatus::kNothingYet : AcceptStatus::kFailed;
  const SOCKET s = ::accept(S(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? AcceptStatus::kNothingYet
                                                 : AcceptStatus::kFailed;
  }
  const BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  Connection accepted;
  accepted.handle_ = static_cast<intptr_t>(s);
  *connection = std::move(accepted);
  return AcceptStatus::kAccepted;
}

void Listener::Close() {
  if (handle_ != Connection::kInvalid) {
    ::closesocket(S(std::exchange(handle_, Connection::kInvalid)));
  }
}

}  // namespace scripted
