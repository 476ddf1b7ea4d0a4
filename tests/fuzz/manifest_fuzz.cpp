// The manifest reply body. On any body, DecodeResponseBody agrees with a
// reference of both forms, the line split agrees with a reference, lines
// rejoined with any line ends split back, and ReadManifest takes its fields
// from those lines. A manifest scrambled with its key at any position, skipped
// bytes anywhere in its text and anything after a NUL decodes back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/base64.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_support.h"
#include "update/manifest.h"

namespace {

using Lines = std::vector<std::string>;

std::string UpToNul(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

std::string XorAll(std::string bytes, char key) {
  for (char& c : bytes) c = static_cast<char>(c ^ key);
  return bytes;
}

// "z", key position P, ten filler bytes, Base64 text up to a NUL; the key is
// the byte at P - 64. A body too short for any text, or whose key lies
// outside it, has an empty manifest.
std::string ReferenceDecodeBody(std::string_view body) {
  if (body.empty() || body[0] != 'z') return UpToNul(body);
  if (body.size() < 13) return std::string();
  const size_t position = static_cast<unsigned char>(body[1]);
  if (position < 64 || position - 64 >= body.size()) return std::string();
  return XorAll(ReferenceBase64Decode(UpToNul(body.substr(12))), body[position - 64]);
}

// One byte at a time: CR, LF, or CR LF ends a line; a break at the very end
// adds no line; nothing after a NUL counts.
Lines ReferenceSplit(std::string_view text) {
  Lines lines;
  std::string line;
  bool open = false;      // bytes of a line not yet ended
  bool after_cr = false;  // an LF here belongs to the CR before it
  for (const char c : text) {
    if (c == '\0') break;
    if (c == '\n' && after_cr) {
      after_cr = false;
      continue;
    }
    after_cr = c == '\r';
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

std::string ReferenceLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

void CheckLinesOf(std::string_view text) {
  const Lines lines = SplitManifestLines(ExactBuffer(text).view());
  FUZZ_CHECK(lines == ReferenceSplit(text));
  // Any line end after each line; only a lone CR must not meet the LF that
  // ends an empty line after it, since the two would be one CR LF.
  static const std::string kEnds[] = {"\r\n", "\n", "\r"};
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string end = kEnds[(i + lines[i].size()) % 3];
    if (end == "\r" && i + 1 < lines.size() && lines[i + 1].empty()) end = "\r\n";
    joined += lines[i] + end;
  }
  FUZZ_CHECK(SplitManifestLines(ExactBuffer(joined).view()) == lines);
}

void CheckAnyBody(std::string_view body) {
  const std::string text = DecodeResponseBody(body);
  FUZZ_CHECK(text == ReferenceDecodeBody(body));
  CheckLinesOf(body);
  CheckLinesOf(text);

  const Lines lines = ReferenceSplit(text);
  Manifest manifest;
  const ManifestOutcome outcome = ReadManifest(body, &manifest);
  if (lines.size() < 2) {
    FUZZ_CHECK(outcome == ManifestOutcome::kTooFewLines);
    return;
  }
  FUZZ_CHECK(manifest.handoff_value == lines[0]);
  FUZZ_CHECK(manifest.module_digest == ReferenceLower(lines[1]));
  FUZZ_CHECK(manifest.lines == Lines(lines.begin() + 2, lines.end()));
  const bool empty_key_line = lines[0].empty() || lines[1].empty();
  FUZZ_CHECK(outcome == (empty_key_line ? ManifestOutcome::kEmptyKeyLine : ManifestOutcome::kOk));
}

// The fuzz bytes make a manifest, a key position, the filler, skipped bytes
// for the text and a tail after a NUL; the scrambled body must give the
// manifest back whichever field the key byte lies in.
void CheckScrambledRoundTrip(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const uint8_t position_seed = provider.ConsumeIntegral<uint8_t>();
  std::string filler = provider.ConsumeBytesAsString(10);
  filler.resize(10, '\0');
  const char key_in_text = SkippedByte(provider.ConsumeIntegral<uint8_t>(), true);
  const std::string manifest = provider.ConsumeRandomLengthString();
  const std::string noise = provider.ConsumeRandomLengthString();
  const std::string tail = provider.ConsumeRemainingBytesAsString();

  // Key positions 64 (the marker) to 75 (the last filler byte), or one of the
  // text's own places, where the key is a byte the decoder skips.
  const size_t text_size = (manifest.size() + 2) / 3 * 4 + noise.size() / 2;
  const size_t positions = 12 + std::min<size_t>(text_size, 255 - 76) + 1;
  const unsigned position = 64 + position_seed % positions;
  std::string body = "z";
  body += static_cast<char>(position);
  body += filler;
  char key = key_in_text;
  if (position < 76) key = body[position - 64];

  std::string text = Base64Encode(XorAll(manifest, key));
  for (size_t i = 0; i + 1 < noise.size(); i += 2) {
    text.insert(static_cast<unsigned char>(noise[i]) % (text.size() + 1), 1,
                SkippedByte(static_cast<unsigned char>(noise[i + 1]), true));
  }
  if (position >= 76) text.insert(position - 76, 1, key);
  body += text;
  if (!tail.empty()) body += std::string(1, '\0') + tail;

  FUZZ_CHECK(DecodeResponseBody(ExactBuffer(body).view()) == manifest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckAnyBody(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckScrambledRoundTrip(data, size);
  return 0;
}
