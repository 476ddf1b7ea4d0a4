// ResolveHost's policy over fake primitives: which questions it asks of the
// system, in which order, and whose answer it keeps.
#include "os/resolve.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the fake system can answer, by question: "literal4", "literal6",
// "name4" and "name6" (a space before and after each), and the questions it
// was asked, in order.
std::string g_answers;
std::string g_asked;

bool Answer(const char* question, os::AddressFamily family, os::SocketAddress* out) {
  g_asked += std::string(g_asked.empty() ? "" : " ") + question;
  if (g_answers.find(std::string(" ") + question + " ") == std::string::npos) return false;
  out->family = family == os::AddressFamily::kIpv4 ? 4 : 6;
  return true;
}

}  // namespace

namespace os {

bool ParseAddressLiteral(const std::string&, AddressFamily family, uint16_t,
                         SocketAddress* out) {
  return Answer(family == AddressFamily::kIpv4 ? "literal4" : "literal6", family, out);
}

bool LookUpName(const std::string&, AddressFamily family, uint16_t, SocketAddress* out) {
  return Answer(family == AddressFamily::kIpv4 ? "name4" : "name6", family, out);
}

}  // namespace os

namespace {

TEST(ResolveHostPolicy, AsksInOrderAndKeepsTheFirstAnswer) {
  const std::string all = " literal4 literal6 name4 name6 ";
  const struct {
    std::string host;
    std::string answers;
    std::string asked;
    int family;  // 4, 6, or 0 when nothing is found
  } cases[] = {
      {"10.0.0.1", all, "literal4", 4},
      {"::1", all, "literal6", 6},
      {"::ffff:10.0.0.1", " literal6 ", "literal6", 6},
      {"update.example.net", " name4 name6 ", "literal4 name4", 4},
      {"update.example.net", " name6 ", "literal4 name4 name6", 6},
      {"update.example.net", "", "literal4 name4 name6", 0},
      // No name holds a colon, so such a host that is no literal is not looked up.
      {"fe80::zz", " name4 name6 ", "literal6", 0},
      {"", all, "", 0},
      {std::string("10.0.0.1\0.example.net", 21), all, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " with" + c.answers);
    g_answers = c.answers;
    g_asked.clear();
    os::SocketAddress address;
    EXPECT_EQ(os::ResolveHost(c.host, 80, &address), c.family != 0);
    EXPECT_EQ(g_asked, c.asked);
    EXPECT_EQ(address.family, c.family);
  }
}

}  // namespace
