// THTTPSend: the HTTP/1.x client of both update-server exchanges.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "os/socket.h"
#include "update/http_reply.h"
#include "update/url.h"

namespace os { class File; }

class THTTPSend {
 public:
  THTTPSend();
  ~THTTPSend();  // closes a connection left open: shut down, drain, close
  THTTPSend(const THTTPSend&) = delete;
  THTTPSend& operator=(const THTTPSend&) = delete;

  // Settings, with the class defaults.
  std::string Protocol = "1.0";
  bool KeepAlive = true;
  int KeepAliveTimeout = 300;
  std::string UserAgent = "Mozilla/4.0 (compatible; Synapse)";
  int Timeout = 90000;  // ms without incoming data before a wait fails
  bool AddPortNumberToHost = true;
  // When set, called after every packet of the reply with the count of bytes
  // received so far in this exchange (headers included). For progress
  // displays; the library leaves it empty.
  std::function<void(uint64_t received)> OnReceive;

  // The reply of the last exchange: ResultCode, DownloadSize, Document and
  // the rest. Before any exchange, and after one that made no connection or
  // could not send its request, ResultCode is 500, ResultString empty and
  // DownloadSize 0; the other fields are left as they were.
  const HttpReply& Reply() const { return reply_; }

  // One exchange; network failures show only in the reply and the flag. A
  // connection left open by an earlier exchange is closed first.
  bool SendRequest(std::string_view method, std::string_view url);

  // The request header block SendRequest writes for `method` and `url`: the
  // request line, Host, Keep-Alive, Connection, User-Agent and the empty line.
  // Empty when the URL's host, port or target holds a CR or LF: such a URL
  // cannot go out as written, and SendRequest then connects nowhere
  // (ResultCode 500).
  std::string ComposeRequest(std::string_view method, std::string_view url) const;

  // True while a connection of the last exchange is still open.
  bool ConnectionOpen() const { return socket_.IsOpen(); }

 private:
  std::string ComposeRequest(std::string_view method, const HttpUrl& url) const;
  // Shuts down sending, drops what has already arrived, closes the socket.
  void CloseConnection();

  HttpReply reply_;
  os::Socket socket_;
};

// A fresh client with the class defaults sends GET `url`; when the exchange
// completes, the whole Document is written into `stream` from its start.
// Returns the success flag. Throws os::OsError when writing fails.
bool DownloadToStream(std::string_view url, os::File& stream);
