#include "os/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>
#include <utility>

#include "os/resolve.h"

namespace os {
namespace {

// Windows Sockets is reached only through these pointers, looked up in the
// ws2_32.dll loaded by StartSockets: the library imports nothing from it.
// Only what the library calls is looked up.
struct Winsock {
  HMODULE ws2_32 = nullptr;
  HMODULE wship6 = nullptr;
  int users = 0;

  int(WSAAPI* WSAStartup)(WORD, LPWSADATA) = nullptr;
  int(WSAAPI* WSACleanup)() = nullptr;
  int(WSAAPI* WSAGetLastError)() = nullptr;
  SOCKET(WSAAPI* socket)(int, int, int) = nullptr;
  int(WSAAPI* connect)(SOCKET, const sockaddr*, int) = nullptr;
  int(WSAAPI* send)(SOCKET, const char*, int, int) = nullptr;
  int(WSAAPI* recv)(SOCKET, char*, int, int) = nullptr;
  int(WSAAPI* setsockopt)(SOCKET, int, int, const char*, int) = nullptr;
  int(WSAAPI* ioctlsocket)(SOCKET, long, u_long*) = nullptr;
  int(WSAAPI* shutdown)(SOCKET, int) = nullptr;
  int(WSAAPI* closesocket)(SOCKET) = nullptr;

  // Set when ws2_32.dll has getaddrinfo, freeaddrinfo and getnameinfo.
  int(WSAAPI* getaddrinfo)(const char*, const char*, const addrinfo*, addrinfo**) = nullptr;
  void(WSAAPI* freeaddrinfo)(addrinfo*) = nullptr;

  // Set only when it has not: names then resolve to IPv4 only, and IPv6
  // literals are read by whatever provider WSAStringToAddressA has.
  hostent*(WSAAPI* gethostbyname)(const char*) = nullptr;
  INT(WSAAPI* WSAStringToAddressA)(LPSTR, INT, LPWSAPROTOCOL_INFOA, LPSOCKADDR, LPINT) = nullptr;
};

Winsock g_ws;

template <typename Fn>
void Look(HMODULE module, const char* name, Fn*& fn) {
  fn = reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Every socket call needs these; a ws2_32.dll without them is treated as absent.
bool HasCoreFunctions(const Winsock& ws) {
  return ws.WSAStartup && ws.WSACleanup && ws.WSAGetLastError && ws.socket && ws.connect &&
         ws.send && ws.recv && ws.setsockopt && ws.ioctlsocket && ws.shutdown && ws.closesocket;
}

// Looks up what resolving needs. getaddrinfo counts only together with
// freeaddrinfo and getnameinfo; the last is never called, only looked for.
// Without them gethostbyname is the only way to resolve a name, so it is
// required then; false when it is missing too.
bool LookUpResolver(Winsock* ws) {
  Look(ws->ws2_32, "getaddrinfo", ws->getaddrinfo);
  Look(ws->ws2_32, "freeaddrinfo", ws->freeaddrinfo);
  if (ws->getaddrinfo && ws->freeaddrinfo && GetProcAddress(ws->ws2_32, "getnameinfo")) {
    return true;
  }
  ws->getaddrinfo = nullptr;
  ws->freeaddrinfo = nullptr;
  Look(ws->ws2_32, "gethostbyname", ws->gethostbyname);
  Look(ws->ws2_32, "WSAStringToAddressA", ws->WSAStringToAddressA);
  return ws->gethostbyname != nullptr;
}

SOCKET S(intptr_t handle) { return static_cast<SOCKET>(handle); }

uint16_t HostToNet(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t HostToNet32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

bool CopyAddress(const sockaddr* addr, size_t length, SocketAddress* out) {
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
  if (g_ws.getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    return false;
  }
  const bool ok = CopyAddress(found->ai_addr, found->ai_addrlen, out);
  g_ws.freeaddrinfo(found);
  return ok;
}

// Dotted IPv4 only: four decimal parts of at most 255.
bool ParseIpv4(const std::string& host, uint32_t* host_order) {
  uint32_t value = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t digits = 0;
    uint32_t part = 0;
    while (i < host.size() && host[i] >= '0' && host[i] <= '9' && digits < 4) {
      part = part * 10 + static_cast<uint32_t>(host[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || part > 255) return false;
    value = (value << 8) | part;
    ++parts;
    if (parts < 4) {
      if (i >= host.size() || host[i] != '.') return false;
      ++i;
    }
  }
  if (i != host.size()) return false;
  *host_order = value;
  return true;
}

// An IPv6 literal without getaddrinfo: the wship6.dll provider reads it where
// installed.
bool ParseIpv6WithoutAddrInfo(const std::string& host, uint16_t port, SocketAddress* out) {
  if (g_ws.WSAStringToAddressA == nullptr) return false;
  sockaddr_in6 addr{};
  INT length = sizeof addr;
  std::string text = host;
  if (g_ws.WSAStringToAddressA(text.data(), AF_INET6, nullptr, reinterpret_cast<sockaddr*>(&addr),
                               &length) != 0) {
    return false;
  }
  addr.sin6_port = HostToNet(port);
  return CopyAddress(reinterpret_cast<sockaddr*>(&addr), sizeof addr, out);
}

bool LookUpIpv4WithoutAddrInfo(const std::string& host, uint16_t port, SocketAddress* out) {
  const hostent* entry = g_ws.gethostbyname(host.c_str());
  if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_length != 4 ||
      entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
    return false;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = HostToNet(port);
  std::memcpy(&addr.sin_addr, entry->h_addr_list[0], 4);
  return CopyAddress(reinterpret_cast<sockaddr*>(&addr), sizeof addr, out);
}

}  // namespace

bool StartSockets() {
  if (g_ws.users > 0) {
    ++g_ws.users;
    return true;
  }
  HMODULE ws2 = LoadLibraryA("ws2_32.dll");
  if (ws2 == nullptr) return false;
  Winsock ws;
  ws.ws2_32 = ws2;
  Look(ws2, "WSAStartup", ws.WSAStartup);
  Look(ws2, "WSACleanup", ws.WSACleanup);
  Look(ws2, "WSAGetLastError", ws.WSAGetLastError);
  Look(ws2, "socket", ws.socket);
  Look(ws2, "connect", ws.connect);
  Look(ws2, "send", ws.send);
  Look(ws2, "recv", ws.recv);
  Look(ws2, "setsockopt", ws.setsockopt);
  Look(ws2, "ioctlsocket", ws.ioctlsocket);
  Look(ws2, "shutdown", ws.shutdown);
  Look(ws2, "closesocket", ws.closesocket);
  if (!HasCoreFunctions(ws) || !LookUpResolver(&ws)) {
    FreeLibrary(ws2);
    return false;
  }
  if (ws.getaddrinfo == nullptr) ws.wship6 = LoadLibraryA("wship6.dll");
  WSADATA data;
  ws.WSAStartup(MAKEWORD(2, 2), &data);
  ws.users = 1;
  g_ws = ws;
  return true;
}

void StopSockets() {
  if (g_ws.users == 0 || --g_ws.users > 0) return;
  g_ws.WSACleanup();
  if (g_ws.wship6 != nullptr) FreeLibrary(g_ws.wship6);
  FreeLibrary(g_ws.ws2_32);
  g_ws = Winsock();
}

bool ParseAddressLiteral(const std::string& host, AddressFamily family, uint16_t port,
                         SocketAddress* out) {
  if (g_ws.users == 0) return false;
  if (family == AddressFamily::kIpv6) {
    return g_ws.getaddrinfo ? FirstAddress(host, port, AF_INET6, AI_NUMERICHOST, out)
                            : ParseIpv6WithoutAddrInfo(host, port, out);
  }
  uint32_t literal = 0;
  if (!ParseIpv4(host, &literal)) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = HostToNet(port);
  addr.sin_addr.s_addr = HostToNet32(literal);
  return CopyAddress(reinterpret_cast<sockaddr*>(&addr), sizeof addr, out);
}

bool LookUpName(const std::string& host, AddressFamily family, uint16_t port,
                SocketAddress* out) {
  if (g_ws.users == 0) return false;
  if (g_ws.getaddrinfo) {
    return FirstAddress(host, port, family == AddressFamily::kIpv4 ? AF_INET : AF_INET6, 0, out);
  }
  return family == AddressFamily::kIpv4 && LookUpIpv4WithoutAddrInfo(host, port, out);
}

Socket::Socket(Socket&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalid)),
      receive_wait_ms_(std::exchange(other.receive_wait_ms_, kNoLimit)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kInvalid);
    receive_wait_ms_ = std::exchange(other.receive_wait_ms_, kNoLimit);
  }
  return *this;
}

Socket::~Socket() { Close(); }

bool Socket::Connect(const SocketAddress& address) {
  Close();
  if (g_ws.users == 0 || address.family == 0) return false;
  const SOCKET s = g_ws.socket(address.family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  handle_ = static_cast<intptr_t>(s);
  if (g_ws.connect(s, reinterpret_cast<const sockaddr*>(address.storage), address.length) != 0) {
    Close();
    return false;
  }
  return true;
}

bool Socket::SendAll(const char* data, size_t size) {
  if (!IsOpen()) return false;
  while (size > 0) {
    const int want = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    const int put = g_ws.send(S(handle_), data, want, 0);
    if (put == SOCKET_ERROR || put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// No wait at all is a non-blocking socket: a receive then never blocks, not
// even on a connection whose timed receive ran out. Any other wait is a
// blocking receive with that time limit. The mode is changed only when the
// wait does, so a piece of a reply costs one call.
bool Socket::SetReceiveWait(int timeout_ms) {
  if (timeout_ms == receive_wait_ms_) return true;
  const SOCKET s = S(handle_);
  u_long nonblocking = timeout_ms == 0 ? 1 : 0;
  if ((timeout_ms == 0 || receive_wait_ms_ == 0) &&
      g_ws.ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
    return false;
  }
  if (timeout_ms > 0) {
    const DWORD limit = static_cast<DWORD>(timeout_ms);
    if (g_ws.setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                        sizeof limit) != 0) {
      return false;
    }
  }
  receive_wait_ms_ = timeout_ms;
  return true;
}

ReceiveStatus Socket::Receive(char* buffer, size_t size, int timeout_ms, size_t* got) {
  *got = 0;
  if (!IsOpen() || !SetReceiveWait(timeout_ms < 0 ? 0 : timeout_ms)) return ReceiveStatus::kReset;
  const int want = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  const int n = g_ws.recv(S(handle_), buffer, want, 0);
  if (n > 0) {
    *got = static_cast<size_t>(n);
    return ReceiveStatus::kData;
  }
  if (n == 0) return size == 0 ? ReceiveStatus::kData : ReceiveStatus::kClosed;
  const int error = g_ws.WSAGetLastError();
  return error == WSAETIMEDOUT || error == WSAEWOULDBLOCK ? ReceiveStatus::kTimedOut
                                                          : ReceiveStatus::kReset;
}

void Socket::ShutdownSend() {
  if (IsOpen()) g_ws.shutdown(S(handle_), SD_SEND);
}

void Socket::Close() {
  if (IsOpen()) g_ws.closesocket(S(std::exchange(handle_, kInvalid)));
  receive_wait_ms_ = kNoLimit;
}

}  // namespace os
