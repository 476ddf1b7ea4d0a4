#include "os/resolve.h"

namespace os {

bool ResolveHost(const std::string& host, uint16_t port, SocketAddress* out) {
  // The system calls take C strings: a NUL would quietly name another host.
  if (host.empty() || host.find('\0') != std::string::npos) return false;
  // No host name holds a colon, so such a host is an IPv6 literal or nothing.
  if (host.find(':') != std::string::npos) {
    return ParseAddressLiteral(host, AddressFamily::kIpv6, port, out);
  }
  if (ParseAddressLiteral(host, AddressFamily::kIpv4, port, out)) return true;
  return LookUpName(host, AddressFamily::kIpv4, port, out) ||
         LookUpName(host, AddressFamily::kIpv6, port, out);
}

}  // namespace os
