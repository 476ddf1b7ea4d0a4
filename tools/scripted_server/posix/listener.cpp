#include "tools/scripted_server/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace scripted {
namespace {

int Fd(intptr_t handle) { return static_cast<int>(handle); }

// Whether `fd` has something to read (or to accept) now; -1 when polling
// failed.
int Ready(int fd) {
  pollfd p{fd, POLLIN, 0};
  const int n = ::poll(&p, 1, 0);
  if (n < 0) return errno == EINTR ? 0 : -1;
  return n;
}

}  // namespace

ReadStatus Connection::ReadNow(char* buffer, size_t size, size_t* got) {
  *got = 0;
  if (!IsOpen()) return ReadStatus::kEnded;
  const int ready = Ready(Fd(handle_));
  if (ready <= 0) return ready == 0 ? ReadStatus::kNothingYet : ReadStatus::kEnded;
  const ssize_t n = ::recv(Fd(handle_), buffer, size, 0);
  if (n > 0) {
    *got = static_cast<size_t>(n);
    return ReadStatus::kData;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
    return ReadStatus::kNothingYet;
  }
  return ReadStatus::kEnded;
}

bool Connection::SendAll(const char* data, size_t size) {
  if (!IsOpen()) return false;
  while (size > 0) {
    // A client that has gone away must fail the send, not end the test run.
    const ssize_t put = ::send(Fd(handle_), data, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

void Connection::ShutdownSend() {
  if (IsOpen()) ::shutdown(Fd(handle_), SHUT_WR);
}

void Connection::Close() {
  if (IsOpen()) ::close(Fd(std::exchange(handle_, kInvalid)));
}

void Connection::CloseAbortively() {
  if (!IsOpen()) return;
  linger l{};
  l.l_onoff = 1;
  l.l_linger = 0;
  ::setsockopt(Fd(handle_), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  Close();
}

Listener::Listener() : started_(true) {}

Listener::~Listener() { Close(); }

bool Listener::ListenOnLoopback(uint16_t port, uint16_t* bound_port) {
  Close();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return false;
  handle_ = fd;
  // A port of an earlier test still in TIME_WAIT can be bound again; Linux
  // still refuses a second listener on it.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    Close();
    return false;
  }
  *bound_port = ntohs(addr.sin_port);
  return true;
}

AcceptStatus Listener::AcceptNow(Connection* connection) {
  if (handle_ == Connection::kInvalid) return AcceptStatus::kFailed;
  const int ready = Ready(Fd(handle_));
  if (ready <= 0) return ready == 0 ? AcceptStatus::kNothingYet : AcceptStatus::kFailed;
  const int fd = ::accept4(Fd(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    return errno == EINTR || errno == EAGAIN || errno == ECONNABORTED ? AcceptStatus::kNothingYet
                                                                      : AcceptStatus::kFailed;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Connection accepted;
  accepted.handle_ = fd;
  *connection = std::move(accepted);
  return AcceptStatus::kAccepted;
}

void Listener::Close() {
  if (handle_ != Connection::kInvalid) ::close(Fd(std::exchange(handle_, Connection::kInvalid)));
}

}  // namespace scripted
