#include "update/url.h"

HttpUrl ParseHttpUrl(std::string_view url) {
  constexpr size_t npos = std::string_view::npos;
  HttpUrl parts;
  const size_t scheme = url.find("://");
  const size_t start = scheme == npos ? 0 : scheme + 3;
  const size_t slash = url.find('/', start);
  const std::string_view authority = url.substr(start, slash == npos ? npos : slash - start);
  parts.target = slash == npos ? "/" : std::string(url.substr(slash));

  size_t colon;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    colon = close == npos ? npos : authority.find(':', close);
  } else {
    colon = authority.find(':');
  }
  parts.host = std::string(authority.substr(0, colon));
  if (colon != npos) parts.port_text = std::string(authority.substr(colon + 1));
  return parts;
}

std::string BareHost(const HttpUrl& url) {
  const std::string& host = url.host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

bool PortOf(const HttpUrl& url, uint16_t* port) {
  if (url.port_text.empty()) {
    *port = 80;
    return true;
  }
  unsigned value = 0;
  for (const char c : url.port_text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return false;
  }
  if (value == 0) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}
