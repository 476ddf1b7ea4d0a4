// ResolveHost with the system's own primitives: literals of both families
// and a name every system knows, down to the bytes of the socket address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/socket.h"

namespace {

// sockaddr_in and sockaddr_in6 are laid out alike on Windows and Linux: the
// port in network order at byte 2, the IPv4 address at byte 4, the IPv6
// address at byte 8.
std::vector<unsigned char> Bytes(const os::SocketAddress& address, int at, int count) {
  return std::vector<unsigned char>(address.storage + at, address.storage + at + count);
}

TEST(ResolveHost, ReadsLiteralsAndNamesOfTheSystem) {
  ASSERT_TRUE(os::StartSockets());
  const std::vector<unsigned char> v6_loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const std::vector<unsigned char> v6_mapped = {0, 0, 0,    0,    0,  0, 0, 0,
                                                0, 0, 0xFF, 0xFF, 10, 1, 2, 3};
  const struct {
    const char* host;
    uint16_t port;
    int length;  // 16 IPv4, 28 IPv6, 0 not resolved
    std::vector<unsigned char> address;
  } cases[] = {
      {"127.0.0.1", 8080, 16, {127, 0, 0, 1}},
      {"10.1.2.3", 80, 16, {10, 1, 2, 3}},
      {"localhost", 0x1234, 16, {127, 0, 0, 1}},
      {"::1", 443, 28, v6_loopback},
      {"::ffff:10.1.2.3", 80, 28, v6_mapped},
      {"::zz", 80, 0, {}},
      {"", 80, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    os::SocketAddress address;
    const bool found = os::ResolveHost(c.host, c.port, &address);
    EXPECT_EQ(found, c.length != 0);
    if (!found) continue;
    EXPECT_EQ(address.length, c.length);
    EXPECT_EQ(address.storage[0] | address.storage[1] << 8, address.family);
    EXPECT_EQ(Bytes(address, 2, 2),
              (std::vector<unsigned char>{static_cast<unsigned char>(c.port >> 8),
                                          static_cast<unsigned char>(c.port & 0xFF)}));
    EXPECT_EQ(Bytes(address, c.length == 16 ? 4 : 8, c.length == 16 ? 4 : 16), c.address);
  }
  os::StopSockets();
}

}  // namespace
