// URL parsing and the request composer. ParseHttpUrl's parts put together
// again give the URL; PortOf agrees with a reference; and the header block is
// either refused (the host, port or target holds CR or LF) or exactly five
// lines and the empty line, carrying the URL's target and host as written,
// with no other CR or LF anywhere.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "update/httpsend.h"
#include "update/url.h"

namespace {

bool HoldsLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

size_t Count(const std::string& text, char c) {
  size_t n = 0;
  for (const char t : text) n += t == c;
  return n;
}

void CheckParts(std::string_view url, const HttpUrl& parts) {
  const size_t scheme = url.find("://");
  const std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  const size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);

  FUZZ_CHECK(!parts.target.empty() && parts.target[0] == '/');
  FUZZ_CHECK(parts.target == (slash == std::string_view::npos ? "/" : rest.substr(slash)));
  FUZZ_CHECK(authority == parts.host || authority == parts.host + ":" + parts.port_text);
  FUZZ_CHECK(parts.host.find('/') == std::string::npos);
  // Outside brackets the first colon ends the host.
  if (parts.host.empty() || parts.host[0] != '[') {
    FUZZ_CHECK(parts.host.find(':') == std::string::npos);
  }

  // The port: 80 when none is written, else 1 to 65535 in decimal digits only.
  uint16_t port = 0;
  const bool port_ok = PortOf(parts, &port);
  if (parts.port_text.empty()) {
    FUZZ_CHECK(port_ok && port == 80);
  } else {
    const bool digits = parts.port_text.find_first_not_of("0123456789") == std::string::npos;
    const std::string significant = parts.port_text.substr(
        std::min(parts.port_text.find_first_not_of('0'), parts.port_text.size()));
    const bool in_range = digits && !significant.empty() && significant.size() <= 5 &&
                          std::stoul(significant) <= 65535;
    FUZZ_CHECK(port_ok == in_range);
    if (in_range) FUZZ_CHECK(port == std::stoul(significant));
  }
}

// Both clients of the library: the download client's class defaults and the
// manifest client's settings.
void CheckRequest(const THTTPSend& client, std::string_view url, const HttpUrl& parts) {
  const std::string request = client.ComposeRequest("Get", url);
  if (HoldsLineBreak(parts.host) || HoldsLineBreak(parts.port_text) ||
      HoldsLineBreak(parts.target)) {
    FUZZ_CHECK(request.empty());
    return;
  }
  // Six line ends and no other CR or LF: five lines and the empty one.
  FUZZ_CHECK(Count(request, '\r') == 6 && Count(request, '\n') == 6);
  FUZZ_CHECK(request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0);

  std::string host = parts.host;
  if (!parts.port_text.empty() && parts.port_text != "80") host += ":" + parts.port_text;
  FUZZ_CHECK(request == "GET " + parts.target + " HTTP/" + client.Protocol + "\r\n" +
                            "Host: " + host + "\r\n" +
                            "Keep-Alive: " + std::to_string(client.KeepAliveTimeout) + "\r\n" +
                            "Connection: keep-alive\r\n" +
                            "User-Agent: " + client.UserAgent + "\r\n\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const HttpUrl parts = ParseHttpUrl(url);
  CheckParts(url, parts);

  const THTTPSend download;
  THTTPSend manifest;
  manifest.Protocol = "1.1";
  manifest.KeepAliveTimeout = 3000;
  manifest.UserAgent = "RXM/1.0 Version/1.0";
  CheckRequest(download, url, parts);
  CheckRequest(manifest, url, parts);
  return 0;
}
