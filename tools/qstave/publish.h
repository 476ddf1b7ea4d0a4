// What `qstave publish` writes: the manifest body and the static tree that a
// web server serves as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A source of random 32-bit values: std::random_device in the tool, a seeded
// engine in the tests.
using RandomSource = std::function<uint32_t()>;

// Why `value` cannot be the handoff value, or "" when it can: it must be
// non-empty and hex digits only (HexDigitsToInt reads anything else as 0: the
// first bad byte is named), with at most 8 significant digits.
std::string CheckHandoffValue(std::string_view value);

// Why `line` cannot be a payload line, or "" when it can: a CR, LF or NUL
// would split it or end the manifest there.
std::string CheckPayloadLine(std::string_view line);

// The plain manifest: handoff value, digest, then each payload line, every
// line ended by CR LF.
std::string ManifestText(std::string_view handoff, std::string_view digest,
                         const std::vector<std::string>& lines);

// The scrambled form of `text`: "z", the key position, ten filler bytes and
// the Base64 of `text` XORed with the key byte. The key position is one of
// 66-75, so the key byte is the filler byte at offset position - 64.
// `filler` must be 10 bytes.
std::string ScrambleManifest(std::string_view text, uint8_t position, std::string_view filler);

struct PublishInput {
  std::string module;              // the module file's bytes
  std::string handoff;             // line 1
  std::vector<std::string> lines;  // the payload lines
  bool scrambled = false;
};

// The manifest body for `input`: the module's MD5 in lower-case hex as line
// 2, scrambled with a fresh key position and filler from `random` when asked.
// The body is decoded again with the library's own decoder and compared with
// what was meant; false with `*error` set when the input is refused or the
// body does not read back.
bool BuildManifestBody(const PublishInput& input, const RandomSource& random, std::string* body,
                       std::string* error);

// Where the tree's two files lie below its root ('/'-separated).
std::string PublishedManifestPath();  // "l2/stave/npgmup.php"
std::string PublishedModulePath();    // "l2/stave/rxm/qStave.des"

// Writes the tree into a new folder beside `root`, then moves it into place:
// no half-written tree is ever at `root`. An earlier tree at `root` is
// replaced whole; a `root` that holds anything else is refused, so an
// operator's web root is never emptied by mistake. False with `*error`.
bool WritePublishedTree(const std::string& root, const std::string& manifest_body,
                        const std::string& module, std::string* error);
