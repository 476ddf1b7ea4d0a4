#include "update/httpsend.h"

#include "config/ascii.h"
#include "os/file.h"

namespace {

// Lets `write` put up to `room` bytes after the end of `text` and keeps the
// count it returns. The room is not zeroed first: the socket fills it, and
// for a body received into its reserved room that would be one more pass
// over every byte.
template <typename Write>
void AppendUninitialized(std::string* text, size_t room, Write write) {
  const size_t before = text->size();
#if __cpp_lib_string_resize_and_overwrite >= 202110L
  text->resize_and_overwrite(before + room, [&](char* data, size_t) {
    return before + write(data + before);
  });
#else
  text->resize(before + room);
  text->resize(before + write(&(*text)[before]));
#endif
}

// Feeds the reply reader from a connected socket. Each wait lasts at most
// `timeout_ms` and starts again with every packet, so only an idle peer is
// cut off, never a slow one. A reset counts as the end of the stream.
class SocketSource final : public ByteSource {
 public:
  SocketSource(os::Socket& socket, int timeout_ms,
               const std::function<void(uint64_t)>& on_receive)
      : socket_(socket), timeout_ms_(timeout_ms), on_receive_(on_receive) {}

  Status Read(std::string* out, size_t max) override {
    os::ReceiveStatus status = os::ReceiveStatus::kReset;
    size_t got = 0;
    AppendUninitialized(out, max, [&](char* room) {
      status = socket_.Receive(room, max, timeout_ms_, &got);
      return got;
    });
    switch (status) {
      case os::ReceiveStatus::kData:
        received_ += got;
        if (on_receive_) on_receive_(received_);
        return Status::kData;
      case os::ReceiveStatus::kTimedOut:
        return Status::kTimedOut;
      case os::ReceiveStatus::kClosed:
      case os::ReceiveStatus::kReset:
        break;
    }
    return Status::kClosed;
  }

 private:
  os::Socket& socket_;
  int timeout_ms_;
  const std::function<void(uint64_t)>& on_receive_;
  uint64_t received_ = 0;
};

// At most this much unread data is dropped when a connection is closed; a
// peer that keeps sending cannot hold the close up for good.
constexpr size_t kDrainLimit = 16 * kReplyPieceSize;
// The dropped bytes land in a buffer of this size on the stack: a close
// allocates nothing, so a client can be released when memory has run out,
// also while an exception unwinds.
constexpr size_t kDrainBufferSize = 4096;

}  // namespace

THTTPSend::THTTPSend() = default;

THTTPSend::~THTTPSend() { CloseConnection(); }

void THTTPSend::CloseConnection() {
  if (!socket_.IsOpen()) return;
  socket_.ShutdownSend();
  // Closing with unread bytes in the receive buffer would reset the
  // connection instead of closing it (RFC 9293 section 3.6).
  char scratch[kDrainBufferSize];
  for (size_t drained = 0; drained < kDrainLimit;) {
    size_t got = 0;
    if (socket_.Receive(scratch, sizeof scratch, 0, &got) != os::ReceiveStatus::kData) break;
    drained += got;
  }
  socket_.Close();
}

std::string THTTPSend::ComposeRequest(std::string_view method, std::string_view url) const {
  return ComposeRequest(method, ParseHttpUrl(url));
}

std::string THTTPSend::ComposeRequest(std::string_view method, const HttpUrl& url) const {
  // A CR or LF from the URL would end the request line or the Host line early
  // and start header lines, or a second request, of the URL's making. The
  // library's own URLs never hold one; any other such URL is refused whole
  // rather than altered, so what goes out is always the URL as written.
  for (const std::string* part : {&url.host, &url.port_text, &url.target}) {
    if (part->find_first_of("\r\n") != std::string::npos) return std::string();
  }
  std::string host = url.host;
  if (AddPortNumberToHost && !url.port_text.empty() && url.port_text != "80") {
    host += ":" + url.port_text;
  }
  std::string request = UpperCaseAscii(method) + " " + url.target + " HTTP/" + Protocol + "\r\n";
  request += "Host: " + host + "\r\n";
  if (KeepAlive) {
    request += "Keep-Alive: " + std::to_string(KeepAliveTimeout) + "\r\n";
    request += "Connection: keep-alive\r\n";
  }
  request += "User-Agent: " + UserAgent + "\r\n";
  request += "\r\n";
  return request;
}

bool THTTPSend::SendRequest(std::string_view method, std::string_view url) {
  reply_.ResultCode = 500;
  reply_.ResultString.clear();
  reply_.DownloadSize = 0;
  CloseConnection();
  const HttpUrl parts = ParseHttpUrl(url);
  const std::string request = ComposeRequest(method, parts);

  uint16_t port = 0;
  os::SocketAddress address;
  if (request.empty() || !PortOf(parts, &port) ||
      !os::ResolveHost(BareHost(parts), port, &address) || !socket_.Connect(address)) {
    return false;
  }
  if (!socket_.SendAll(request.data(), request.size())) {
    socket_.Close();
    return false;
  }

  SocketSource source(socket_, Timeout, OnReceive);
  reply_ = ReadHttpReply(source);

  // Only an HTTP/1.1 client keeps the connection for a further request, and
  // only when the server did not say it closes (RFC 9112 section 9.3).
  if (reply_.headers_complete && (Protocol != "1.1" || reply_.close_requested)) CloseConnection();
  return reply_.ok;
}

bool DownloadToStream(std::string_view url, os::File& stream) {
  THTTPSend client;
  const bool ok = client.SendRequest("GET", url);
  if (ok) {
    stream.SeekToStart();
    stream.Write(client.Reply().Document.data(), client.Reply().Document.size());
  }
  return ok;
}
