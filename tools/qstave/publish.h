// What `qstave publish` writes: the manifest body and the static tree that a
// web server serves as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A source of random 32-bit values: libsodium's randombytes_random in the tool, a seeded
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

// Writes the tree into ROOT.publishing beside `root`, readable by everyone
// whatever the umask (folders 0755, files 0644), then puts it in place so a
// reader of `root` finds the earlier tree or the new one, never none:
//  - `root` missing: the new folder is renamed to it;
//  - `root` a folder: the two folders are exchanged in one step and the
//    earlier tree is removed; where the system cannot exchange folders
//    (Windows), each file is replaced in one step, the module first;
//  - `root` a symbolic link: the tree goes into a fresh folder
//    LINK.YYYYMMDD-HHMMSS beside the link's target, a new link is renamed
//    over the old one, and the earlier target is removed.
// Only a folder holding nothing but publish's own files is ever replaced or
// removed: anything else at `root`, at the link's target or at
// ROOT.publishing is refused. A ROOT.publishing left by a run that died is
// removed first, as are the ROOT.previous[-N] and ROOT.publishing-N of the
// earlier tool (one of those goes back into place when `root` is missing).
// A second publish writing in the same folder meanwhile is refused (POSIX:
// a lock on that folder). False with `*error`, which says what to do.
bool WritePublishedTree(const std::string& root, const std::string& manifest_body,
                        const std::string& module, std::string* error);

// The nearest folder at or above the tree at `root` (a link followed) that
// users other than its owner cannot enter (no o+x), or "" when there is
// none. A web server running as another user answers 404 for everything
// below such a folder, whatever the tree's own modes.
std::string ClosedFolderAbove(const std::string& root);
