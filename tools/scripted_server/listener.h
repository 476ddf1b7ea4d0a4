// The scripted server's own sockets: a listener on 127.0.0.1 and the server's
// side of each connection it accepts. Listening, accepting and resetting are
// the server's business alone, so the library's socket layer carries none of
// it; nor does the server lean on the client code it is there to test.
// Windows: Windows Sockets, linked directly. POSIX: BSD sockets.
// Nothing here waits: every call looks only at what is ready now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace scripted {

enum class ReadStatus {
  kData,        // at least one byte
  kNothingYet,  // the connection is open but nothing has arrived
  kEnded,       // the peer closed or reset the connection, or receiving failed
};

enum class AcceptStatus { kAccepted, kNothingYet, kFailed };

// The server's side of one connection; move-only, closed on destruction.
class Connection {
 public:
  Connection() = default;
  Connection(Connection&& other) noexcept : handle_(std::exchange(other.handle_, kInvalid)) {}
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, kInvalid);
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { Close(); }

  bool IsOpen() const { return handle_ != kInvalid; }

  // Takes at most `size` bytes of what has arrived into `buffer`; `*got` is
  // the count taken.
  ReadStatus ReadNow(char* buffer, size_t size, size_t* got);
  // Sends all `size` bytes; false when the system refuses any of them.
  bool SendAll(const char* data, size_t size);
  // No more sending: the client sees an orderly close (FIN).
  void ShutdownSend();
  void Close();
  // Closes with SO_LINGER 0, so the client sees a reset.
  void CloseAbortively();

 private:
  friend class Listener;
  static constexpr intptr_t kInvalid = -1;
  intptr_t handle_ = kInvalid;
};

// A listening socket on the loopback address. Windows: the socket library is
// started (WSAStartup) for the listener's lifetime; its connections end first.
class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Listens on 127.0.0.1:`port` (0 picks a free one); another listener on
  // the same port makes it fail rather than share it. Stores the bound port in
  // `*bound_port`. False when the socket library did not start, or binding or
  // listening fails.
  bool ListenOnLoopback(uint16_t port, uint16_t* bound_port);
  // Takes a waiting connection, if any. It sends every write at once rather
  // than coalescing small ones (TCP_NODELAY), so each send of a script is a
  // packet of its own.
  AcceptStatus AcceptNow(Connection* connection);
  void Close();

 private:
  bool started_ = false;
  intptr_t handle_ = Connection::kInvalid;
};

}  // namespace scripted
