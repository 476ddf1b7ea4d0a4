// The reply reader over any bytes and any way of delivering them. The fuzz
// bytes are the reply as the server sends it, followed by four control bytes
// (taken from the end): how the stream ends, whether the sender stalls for a
// time-out part-way, how the reply is cut into packets, and whether a long
// body is appended.
//
// Oracles:
// - packets do not matter: the reply whole, cut into the fuzz's packets and
//   one byte per packet gives the same fields, line ends split between
//   packets included;
// - a time-out part-way is the end: the reply with a stall after some packets
//   reads exactly as those packets followed by a time-out, so nothing is read
//   after a failed wait, and a reply that met a time-out never succeeds;
// - the source is never read again once it said closed or timed out;
// - a header block not read to its end leaves no body; a body read by length
//   holds exactly Content-Length bytes, or when cut short only whole pieces;
// - a second reader written from the reply rules alone
//   (tests/fuzz/reference_reply.h) gives the same fields, one by one, for the
//   reply whole and for the reply cut short by a stall.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/ascii.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/reference_reply.h"
#include "update/http_reply.h"

namespace {

using Status = ByteSource::Status;

// Plays packets; an empty packet stands for one failed wait (a stall). After
// the last packet it answers `end` for good.
class PlannedSource final : public ByteSource {
 public:
  PlannedSource(std::vector<std::string> packets, Status end)
      : packets_(std::move(packets)), end_(end) {}

  Status Read(std::string* out, size_t max) override {
    FUZZ_CHECK(!ended_);  // nothing is read after a failed wait or the close
    FUZZ_CHECK(max > 0);
    if (next_ == packets_.size()) return End(end_);
    const std::string& packet = packets_[next_];
    if (packet.empty()) {
      ++next_;
      return End(Status::kTimedOut);
    }
    const size_t take = std::min(max, packet.size() - offset_);
    out->append(packet, offset_, take);
    offset_ += take;
    if (offset_ == packet.size()) {
      ++next_;
      offset_ = 0;
    }
    return Status::kData;
  }

  bool timed_out() const { return timed_out_; }

 private:
  Status End(Status status) {
    ended_ = true;
    timed_out_ = status == Status::kTimedOut;
    return status;
  }

  std::vector<std::string> packets_;
  Status end_;
  size_t next_ = 0;
  size_t offset_ = 0;
  bool ended_ = false;
  bool timed_out_ = false;
};

HttpReply Deliver(std::vector<std::string> packets, Status end, bool* timed_out = nullptr) {
  PlannedSource source(std::move(packets), end);
  HttpReply reply = ReadHttpReply(source);
  if (timed_out != nullptr) *timed_out = source.timed_out();
  return reply;
}

void CheckSame(const HttpReply& a, const HttpReply& b) {
  FUZZ_CHECK(a.ResultCode == b.ResultCode);
  FUZZ_CHECK(a.ResultString == b.ResultString);
  FUZZ_CHECK(a.DownloadSize == b.DownloadSize);
  FUZZ_CHECK(a.Document == b.Document);
  FUZZ_CHECK(a.Headers == b.Headers);
  FUZZ_CHECK(a.Cookies == b.Cookies);
  FUZZ_CHECK(a.close_requested == b.close_requested);
  FUZZ_CHECK(a.headers_complete == b.headers_complete);
  FUZZ_CHECK(a.ok == b.ok);
}

void CheckFields(const HttpReply& reply, size_t wire_size, bool timed_out) {
  if (timed_out) FUZZ_CHECK(!reply.ok);
  FUZZ_CHECK(reply.Document.size() <= wire_size + 2);
  if (!reply.headers_complete) {
    FUZZ_CHECK(!reply.ok && reply.DownloadSize == 0);
    FUZZ_CHECK(reply.Document.empty() || reply.Document == "\r\n");
  }
  // A body read by its Content-Length: no header line names a transfer coding.
  const bool coded =
      std::any_of(reply.Headers.begin(), reply.Headers.end(),
                  [](const std::string& h) { return StartsWithNoCase(h, "TRANSFER-ENCODING:"); });
  if (reply.DownloadSize > 0 && !coded) {
    const size_t declared = static_cast<size_t>(reply.DownloadSize);
    if (reply.ok) {
      FUZZ_CHECK(reply.Document.size() == declared);
    } else {
      FUZZ_CHECK(reply.Document.size() < declared && reply.Document.size() % kReplyPieceSize == 0);
    }
  }
}

// Packet sizes from a small generator: runs of 1 to `span` bytes. Long
// replies come in larger packets, as they would over a network.
std::vector<std::string> CutIntoPackets(const std::string& wire, uint8_t seed) {
  static const size_t kSpans[] = {1, 2, 3, 7, 64, 1000, 4096, kReplyPieceSize + 3};
  return CutIntoPieces(wire, seed, kSpans[wire.size() > 4096 ? 5 + seed % 3 : seed % 8]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const uint8_t flags = provider.ConsumeIntegral<uint8_t>();
  const uint8_t cut_seed = provider.ConsumeIntegral<uint8_t>();
  const uint16_t stall_seed = provider.ConsumeIntegral<uint16_t>();
  std::string wire = provider.ConsumeRemainingBytesAsString();
  const Status end = (flags & 1) != 0 ? Status::kTimedOut : Status::kClosed;
  const bool stall = (flags & 2) != 0;
  // Now and then, when the reply has a header block's end, a body long
  // enough for 64 KiB pieces: the reply's own last bytes repeated. (Not for
  // replies still in their lines: a 64 KiB line costs much and is covered by
  // the unit tests.)
  const bool has_body = wire.find("\r\n\r\n") != std::string::npos ||
                        wire.find("\n\n") != std::string::npos ||
                        wire.find("\r\r") != std::string::npos;
  if ((flags & 0x1C) == 0x1C && has_body) {
    const std::string unit = wire.substr(wire.size() - std::min<size_t>(wire.size(), 16));
    while (wire.size() < kReplyPieceSize + 300) wire += unit;
  }

  const std::vector<std::string> whole = wire.empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{wire};
  bool timed_out = false;
  const HttpReply read_whole = Deliver(whole, end, &timed_out);
  CheckFields(read_whole, wire.size(), timed_out);
  CheckSame(read_whole, reference::Read(wire, end == Status::kClosed));

  std::vector<std::string> packets = CutIntoPackets(wire, cut_seed);
  CheckSame(read_whole, Deliver(packets, end));
  if (wire.size() <= 4096) CheckSame(read_whole, Deliver(CutIntoPackets(wire, 0), end));  // per byte

  if (stall) {
    const size_t at = stall_seed % (packets.size() + 1);
    std::vector<std::string> before(packets.begin(), packets.begin() + static_cast<ptrdiff_t>(at));
    std::string prefix;
    for (const std::string& packet : before) prefix += packet;
    std::vector<std::string> stalled = before;
    stalled.emplace_back();  // the stall
    stalled.insert(stalled.end(), packets.begin() + static_cast<ptrdiff_t>(at), packets.end());

    const HttpReply cut = Deliver(stalled, end, &timed_out);
    CheckFields(cut, wire.size(), timed_out);
    CheckSame(cut, reference::Read(prefix, false));
    CheckSame(cut, Deliver(prefix.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{prefix},
                           Status::kTimedOut));
  }
  return 0;
}
