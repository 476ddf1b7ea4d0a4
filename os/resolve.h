// What each system's socket implementation supplies so that ResolveHost
// (os/socket.h) can apply one resolution policy everywhere: reading an
// address literal and looking a name up, each for one address family.
// Internal to the OS layer.
#pragma once

#include <cstdint>
#include <string>

#include "os/socket.h"

namespace os {

enum class AddressFamily { kIpv4, kIpv6 };

// Reads `host` as a numeric address of `family` with port `port`, without
// any lookup: IPv4 as four dotted decimal parts, IPv6 as its text without
// brackets. False when `host` is not such a literal, or when the system
// cannot read that family.
bool ParseAddressLiteral(const std::string& host, AddressFamily family, uint16_t port,
                         SocketAddress* out);

// Looks `host` up as a name for addresses of `family` only and keeps the
// first address found, with port `port`. False when nothing was found, or
// when the system cannot look names up for that family.
bool LookUpName(const std::string& host, AddressFamily family, uint16_t port,
                SocketAddress* out);

}  // namespace os
