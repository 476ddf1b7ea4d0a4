// A second reply reader, written from the reply rules alone for the fuzz
// oracle, in another shape than update/http_reply.cpp: it sees the whole
// stream at once (every byte the server sends, then how the stream ends), cuts
// it into line tokens by index, and parses numbers with the standard library.
// Nothing in it is shared with the reader it checks, so the two cannot share
// a mistake. Speed does not matter here; clarity does.
#pragma once

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "update/http_reply.h"

namespace reference {

// Blanks are every byte up to and including space.
inline bool IsBlank(unsigned char c) { return c <= 0x20; }

inline std::string Trimmed(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsBlank(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsBlank(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

inline std::string Upper(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
  return out;
}

inline bool HasPrefixNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && Upper(s.substr(0, prefix.size())) == Upper(prefix);
}

// A decimal number with an optional sign that fits in 32 bits; anything else
// is not a number.
inline std::optional<int32_t> Decimal(const std::string& text) {
  std::string_view digits = text;
  bool minus = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    minus = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  if (digits.size() > 10) return std::nullopt;
  int64_t magnitude = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  const int64_t value = minus ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// A chunk size: hex digits only. Not a number ends the body as complete; a
// size past 31 bits ends it as failed.
struct ChunkSize {
  enum Kind { kSize, kNotANumber, kTooLarge } kind;
  int32_t size;
};

inline ChunkSize Hex(const std::string& text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(),
                                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    return {ChunkSize::kNotANumber, 0};
  }
  std::string_view digits = text;
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  if (digits.size() > 8) return {ChunkSize::kTooLarge, 0};
  uint64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (value > INT32_MAX) return {ChunkSize::kTooLarge, 0};
  return {ChunkSize::kSize, static_cast<int32_t>(value)};
}

class Stream {
 public:
  Stream(std::string_view bytes, bool ends_closed) : bytes_(bytes), ends_closed_(ends_closed) {}

  // The next line and whether one was complete: a line ends at CR or LF; a
  // CR LF or LF CR pair is one end. Bytes that stop before a line end are no
  // line.
  std::optional<std::string> Line() {
    size_t end = at_;
    while (end < bytes_.size() && bytes_[end] != '\r' && bytes_[end] != '\n') ++end;
    if (end == bytes_.size()) {
      at_ = bytes_.size();
      return std::nullopt;
    }
    std::string line(bytes_.substr(at_, end - at_));
    const char first = bytes_[end];
    at_ = end + 1;
    if (at_ < bytes_.size() && bytes_[at_] == (first == '\r' ? '\n' : '\r')) ++at_;
    return line;
  }

  // Up to `count` bytes; fewer when the stream runs out.
  std::string_view Take(size_t count) {
    const std::string_view taken = bytes_.substr(at_, count);
    at_ += taken.size();
    return taken;
  }

  std::string_view Rest() { return Take(bytes_.size() - at_); }
  bool EndsClosed() const { return ends_closed_; }

 private:
  std::string_view bytes_;
  bool ends_closed_;
  size_t at_ = 0;
};

// The next non-empty line, or nothing when the stream stops first.
inline std::optional<std::string> NonEmptyLine(Stream& in) {
  for (;;) {
    std::optional<std::string> line = in.Line();
    if (!line || !line->empty()) return line;
  }
}

// `count` body bytes onto `body`; when fewer arrive, only whole 64 KiB pieces
// of them stay, and the read failed.
inline bool Exactly(Stream& in, size_t count, std::string& body) {
  const std::string_view got = in.Take(count);
  if (got.size() == count) {
    body.append(got);
    return true;
  }
  body.append(got.substr(0, got.size() / kReplyPieceSize * kReplyPieceSize));
  return false;
}

inline void StatusFields(const std::string& line, HttpReply& r) {
  r.ResultCode = 0;
  r.ResultString.clear();
  const size_t a = line.find(' ');
  if (a == std::string::npos) return;
  const size_t b = line.find(' ', a + 1);
  const std::string code = Trimmed(std::string_view(line).substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
  if (const auto value = Decimal(code)) r.ResultCode = *value;
  if (b != std::string::npos) r.ResultString = Trimmed(std::string_view(line).substr(b + 1));
}

// The reply that `wire` followed by a close (or by a wait that runs out)
// gives.
inline HttpReply Read(std::string_view wire, bool ends_closed) {
  Stream in(wire, ends_closed);
  HttpReply r;

  std::optional<std::string> status = NonEmptyLine(in);
  for (;;) {
    if (!status) {
      r.ResultCode = 0;
      r.ResultString.clear();
      r.Document = "\r\n";
      return r;
    }
    if (!HasPrefixNoCase(*status, "HTTP/")) {
      // No status line: the line starts a body that runs to the close.
      r.ResultCode = 0;
      r.Document = *status + "\r\n";
      r.Document.append(in.Rest());
      r.headers_complete = true;
      r.ok = in.EndsClosed();
      return r;
    }
    r.Headers.push_back(*status);
    StatusFields(*status, r);
    if (r.ResultCode != 100) break;
    status = NonEmptyLine(in);
  }

  // Header lines up to the empty one; a line that starts (TABs read as
  // spaces) with a space, '"', ':' or '=' continues the one before.
  const size_t own = r.Headers.size();
  for (;;) {
    std::optional<std::string> line = in.Line();
    if (!line) return r;
    if (line->empty()) break;
    std::string spaced = *line;
    for (char& c : spaced) {
      if (c == '\t') c = ' ';
    }
    if (std::string_view(" \":=").find(spaced[0]) != std::string_view::npos) {
      r.Headers.back() += ' ' + Trimmed(spaced);
    } else {
      r.Headers.push_back(*line);
    }
  }
  r.headers_complete = true;

  std::optional<int32_t> length;
  bool chunked = false;
  for (size_t i = own; i < r.Headers.size(); ++i) {
    const std::string& h = r.Headers[i];
    if (HasPrefixNoCase(h, "content-length:")) {
      const size_t space = h.find(' ');
      if (space != std::string::npos) {
        if (const auto value = Decimal(Trimmed(std::string_view(h).substr(space + 1)))) length = value;
      }
    } else if (HasPrefixNoCase(h, "transfer-encoding:")) {
      chunked = chunked || Upper(h).find("CHUNKED", 18) != std::string::npos;
    } else if (HasPrefixNoCase(h, "connection:")) {
      r.close_requested = r.close_requested || Upper(h).find("CLOSE") != std::string::npos;
    } else if (HasPrefixNoCase(h, "set-cookie:")) {
      std::string value = Trimmed(std::string_view(h).substr(11));
      value = value.substr(0, value.find(';'));
      const size_t eq = value.find('=');
      if (eq == std::string::npos) {
        r.Cookies.emplace_back(Trimmed(value), "");
      } else {
        r.Cookies.emplace_back(Trimmed(value.substr(0, eq)), Trimmed(value.substr(eq + 1)));
      }
    }
  }

  if (r.ResultCode == 204 || r.ResultCode == 304) {
    r.ok = true;
  } else if (chunked) {
    r.ok = false;
    for (;;) {
      std::optional<std::string> line = NonEmptyLine(in);
      if (!line) break;
      const std::string head = line->substr(0, std::min(line->find(' '), line->find(';')));
      const ChunkSize chunk = Hex(Trimmed(head));
      if (chunk.kind == ChunkSize::kTooLarge) break;
      if (chunk.kind == ChunkSize::kNotANumber || chunk.size == 0) {
        r.ok = true;
        break;
      }
      r.DownloadSize = chunk.size;
      if (!Exactly(in, static_cast<size_t>(chunk.size), r.Document)) break;
    }
  } else if (length) {
    r.ok = true;
    if (*length > 0) {
      r.DownloadSize = *length;
      r.ok = Exactly(in, static_cast<size_t>(*length), r.Document);
    }
  } else {
    r.Document.append(in.Rest());
    r.ok = in.EndsClosed();
  }
  return r;
}

}  // namespace reference
