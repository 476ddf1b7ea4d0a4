// TCP sockets, the OS layer's part that the HTTP client uses: resolving the
// update server's host, connecting, sending and receiving. Windows: Windows
// Sockets 2, loaded from ws2_32.dll at run time (the library imports nothing
// of it). POSIX: BSD sockets. Host resolution is written once, in
// resolve.cpp, over the primitives of os/resolve.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// Loads and starts the socket library. Windows: LoadLibraryA("ws2_32.dll"),
// GetProcAddress for only what the library calls, then WSAStartup(2.2) with
// its result not looked at. Always required: WSAStartup, WSACleanup,
// WSAGetLastError, socket, connect, send, recv, setsockopt, ioctlsocket,
// shutdown, closesocket.
// Where getaddrinfo, freeaddrinfo or getnameinfo is missing (the last is only
// looked for, never called), names are resolved to IPv4 only with
// gethostbyname, then required too; IPv6 literals are then read by
// WSAStringToAddressA when present, and wship6.dll, which provides that where
// the system itself lacks IPv6, is loaded when present. False when ws2_32.dll
// cannot be loaded or lacks a required function; no socket call works then.
// POSIX: nothing to start, always true.
// Calls nest: each successful StartSockets wants one StopSockets. Call both
// from one thread at a time.
bool StartSockets();
// The last StopSockets runs WSACleanup and frees the libraries.
void StopSockets();

// A resolved endpoint: an IPv4 or IPv6 socket address.
struct SocketAddress {
  int family = 0;            // 0 when empty
  int length = 0;            // bytes used in `storage`
  alignas(8) unsigned char storage[128] = {};
};

// `host` as written in a URL without its brackets: an IPv4 literal is used as
// IPv4, an IPv6 literal as IPv6; a name is resolved for IPv4 first and only
// when that finds nothing for IPv6. Only the first address is kept. False
// when nothing was found.
bool ResolveHost(const std::string& host, uint16_t port, SocketAddress* out);

// What one Receive call saw.
enum class ReceiveStatus {
  kData,      // at least one byte
  kClosed,    // the peer shut down its sending direction (orderly close)
  kReset,     // the connection was reset, or receiving failed
  kTimedOut,  // nothing arrived within the time limit
};

// Owns one socket; move-only, closed (gracefully: shutdown and drain are the
// caller's) on destruction.
class Socket {
 public:
  Socket() = default;
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  bool IsOpen() const { return handle_ != kInvalid; }

  // Opens a TCP socket of the address's family and connects it, blocking for
  // as long as the system's connect does. False when either step fails; the
  // socket is then closed.
  bool Connect(const SocketAddress& address);

  // Sends all `size` bytes; false when the system refuses any of them.
  bool SendAll(const char* data, size_t size);

  // One wait for data: takes what has arrived, at most `size` bytes, into
  // `buffer`, first waiting up to `timeout_ms` for a byte when nothing has (0:
  // no wait, only what is there already; such a call never blocks). `*got` is
  // the count taken.
  // Windows: one Winsock call, a receive whose time limit is the socket's
  // SO_RCVTIMEO (set again only when `timeout_ms` changes), as each call costs
  // much (0.06 to 0.3 ms under Wine, more than moving a 64 KiB piece).
  // A connection whose timed receive ran out is then in an undefined state:
  // after kTimedOut, only a Receive without wait, ShutdownSend and Close are
  // meant to follow. POSIX: poll, then recv; each costs little there, and the
  // failure sweep makes each fail on its own (os/posix/system_calls.h).
  ReceiveStatus Receive(char* buffer, size_t size, int timeout_ms, size_t* got);

  // No more sending: the peer sees an orderly close (FIN).
  void ShutdownSend();
  // Closes the socket; nothing more is sent or received.
  void Close();

 private:
  static constexpr intptr_t kInvalid = -1;
  // Windows: the receive wait the socket is set up for, kNoLimit as it was
  // opened, 0 for non-blocking, else the SO_RCVTIMEO in force, in ms.
  static constexpr int kNoLimit = -1;
  bool SetReceiveWait(int timeout_ms);

  intptr_t handle_ = kInvalid;
  int receive_wait_ms_ = kNoLimit;  // Windows only
};

}  // namespace os
