// Receiving on a real connection to the scripted server on 127.0.0.1: a wait
// ends at its own limit, a receive without a wait never blocks (the close's
// drain relies on it, also after a wait ran out), and each call takes at most
// what it is given room for.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "os/socket.h"
#include "tests/support/sockets_environment.h"
#include "tools/scripted_server/scripted_server.h"

namespace {

using os::ReceiveStatus;

// Far longer than any wait below: a receive that waited for the server would show.
constexpr int kHangMs = 20000;

struct Received {
  ReceiveStatus status;
  std::string bytes;
  int ms;
};

Received ReceiveOnce(os::Socket& socket, size_t room, int timeout_ms) {
  std::string buffer(room, '\0');
  size_t got = 0;
  const auto start = std::chrono::steady_clock::now();
  const ReceiveStatus status = socket.Receive(&buffer[0], room, timeout_ms, &got);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return {status, buffer.substr(0, got), static_cast<int>(ms.count())};
}

bool ConnectTo(const ScriptedServer& server, os::Socket* socket) {
  os::SocketAddress address;
  return os::ResolveHost("127.0.0.1", server.port(), &address) && socket->Connect(address);
}

TEST(SocketReceive, WaitsUpToItsLimitAndWithoutAWaitNeverBlocks) {
  ScriptedServer server({{Pause(300), Send("hello world"), Hang(kHangMs)}});
  ASSERT_TRUE(server.listening());
  os::Socket socket;
  ASSERT_TRUE(ConnectTo(server, &socket));

  Received r = ReceiveOnce(socket, 64, 0);
  EXPECT_EQ(r.status, ReceiveStatus::kTimedOut) << "nothing has arrived yet";
  EXPECT_LT(r.ms, 250);

  // The bytes come while the wait runs; the call takes what fits.
  r = ReceiveOnce(socket, 5, 10000);
  EXPECT_EQ(r.status, ReceiveStatus::kData);
  EXPECT_EQ(r.bytes, "hello");
  r = ReceiveOnce(socket, 64, 0);
  EXPECT_EQ(r.status, ReceiveStatus::kData);
  EXPECT_EQ(r.bytes, " world");

  r = ReceiveOnce(socket, 64, 400);
  EXPECT_EQ(r.status, ReceiveStatus::kTimedOut);
  EXPECT_GE(r.ms, 300) << "the wait ended before its limit";
  EXPECT_LT(r.ms, kHangMs / 4);

  // After a wait ran out, as when a connection is closed after a time-out.
  r = ReceiveOnce(socket, 64, 0);
  EXPECT_EQ(r.status, ReceiveStatus::kTimedOut);
  EXPECT_LT(r.ms, 250);
}

TEST(SocketReceive, OrderlyCloseAfterTheData) {
  ScriptedServer server({{Send("x"), Close()}});
  ASSERT_TRUE(server.listening());
  os::Socket socket;
  ASSERT_TRUE(ConnectTo(server, &socket));
  Received r = ReceiveOnce(socket, 64, 10000);
  EXPECT_EQ(r.status, ReceiveStatus::kData);
  EXPECT_EQ(r.bytes, "x");
  r = ReceiveOnce(socket, 64, 10000);
  EXPECT_EQ(r.status, ReceiveStatus::kClosed);
  EXPECT_LT(r.ms, kHangMs / 4);
}

}  // namespace
