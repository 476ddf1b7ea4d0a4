#include "os/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "os/posix/system_calls.h"
#include "os/resolve.h"

namespace os {
namespace {

int Fd(intptr_t handle) { return static_cast<int>(handle); }

// Waits until `fd` is readable; 1 ready, 0 timed out, -1 failed.
int WaitReadable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int n = sys::Poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (n >= 0) return n > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

bool CopyAddress(const sockaddr* addr, socklen_t length, SocketAddress* out) {
  if (length > sizeof(out->storage)) return false;
  std::memcpy(out->storage, addr, length);
  out->family = addr->sa_family;
  out->length = static_cast<int>(length);
  return true;
}

// The first address getaddrinfo finds for `host` in `family` (AF_INET or
// AF_INET6); `flags` AI_NUMERICHOST reads literals only.
bool FirstAddress(const std::string& host, uint16_t port, int family, int flags,
                  SocketAddress* out) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (sys::GetAddressInfo(host.c_str(), service.c_str(), &hints, &found) != 0 ||
      found == nullptr) {
    return false;
  }
  const bool ok = CopyAddress(found->ai_addr, found->ai_addrlen, out);
  sys::FreeAddressInfo(found);
  return ok;
}

}  // namespace

bool StartSockets() { return true; }
void StopSockets() {}

bool ParseAddressLiteral(const std::string& host, AddressFamily family, uint16_t port,
                         SocketAddress* out) {
  if (family == AddressFamily::kIpv6) {
    return FirstAddress(host, port, AF_INET6, AI_NUMERICHOST, out);
  }
  // inet_pton takes exactly four dotted decimal parts; getaddrinfo would also
  // take the older shorthand forms such as 127.1.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return false;
  return CopyAddress(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, out);
}

bool LookUpName(const std::string& host, AddressFamily family, uint16_t port,
                SocketAddress* out) {
  return FirstAddress(host, port, family == AddressFamily::kIpv4 ? AF_INET : AF_INET6, 0, out);
}

Socket::Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, kInvalid)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

Socket::~Socket() { Close(); }

bool Socket::Connect(const SocketAddress& address) {
  Close();
  if (address.family == 0) return false;
  const int fd = sys::OpenSocket(address.family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return false;
  handle_ = fd;
  const auto* addr = reinterpret_cast<const sockaddr*>(address.storage);
  int rc;
  do {
    rc = sys::Connect(fd, addr, static_cast<socklen_t>(address.length));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    Close();
    return false;
  }
  return true;
}

bool Socket::SendAll(const char* data, size_t size) {
  if (!IsOpen()) return false;
  while (size > 0) {
    const ssize_t put = sys::Send(Fd(handle_), data, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

ReceiveStatus Socket::Receive(char* buffer, size_t size, int timeout_ms, size_t* got) {
  *got = 0;
  if (!IsOpen()) return ReceiveStatus::kReset;
  const int ready = WaitReadable(Fd(handle_), timeout_ms);
  if (ready == 0) return ReceiveStatus::kTimedOut;
  if (ready < 0) return ReceiveStatus::kReset;
  for (;;) {
    const ssize_t n = sys::Receive(Fd(handle_), buffer, size > INT_MAX ? INT_MAX : size, 0);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return ReceiveStatus::kData;
    }
    if (n == 0) return size == 0 ? ReceiveStatus::kData : ReceiveStatus::kClosed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReceiveStatus::kTimedOut;
    return ReceiveStatus::kReset;
  }
}

void Socket::ShutdownSend() {
  if (IsOpen()) sys::Shutdown(Fd(handle_), SHUT_WR);
}

void Socket::Close() {
  if (IsOpen()) sys::Close(Fd(std::exchange(handle_, kInvalid)));
}

}  // namespace os
