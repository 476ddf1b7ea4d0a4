#include "tools/qstave/brand.h"

#include <cstring>
#include <system_error>

#include "tools/module_check/module_check.h"
#include "tools/qstave/folder_swap.h"
#include "tools/qstave/library_file.h"
#include "tools/qstave/owner_file.h"
#include "tools/qstave/utf8_path.h"
#include "update/url.h"

namespace fs = std::filesystem;

namespace {

// Staging names tried beside OUT: OUT.branding, then OUT.branding.1 and on.
constexpr int kStagingNames = 100;

void WriteU32(std::string* bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Puts `host` (NUL-padded) and `key` into the record at `record`.
void WriteRecordFields(std::string* bytes, size_t record, const std::string& host,
                       const ModuleKey& key) {
  std::string field = host;
  field.resize(kRecordHostSize, '\0');
  bytes->replace(record + kRecordHostOffset, kRecordHostSize, field);
  for (size_t i = 0; i < kRecordKeySize; ++i) {
    (*bytes)[record + kRecordKeyOffset + i] = static_cast<char>(key.bytes[i]);
  }
}

// Why the file read back from `path` is not what was asked, or "": the
// record's fields as inspect reads them, then every byte against `expected`
// (the source with only the record and the checksum rewritten). `*after` is
// the identity it read.
std::string CheckBrandedFile(const std::string& path, const BrandRequest& request,
                             const LibraryIdentity& before, const ModuleKey& key,
                             const std::string& expected, LibraryIdentity* after) {
  std::string written;
  size_t record = 0;
  std::string error;
  if (!ReadLibraryFile(path, after, &written, &record, &error)) return error;
  if (after->host != request.host) return "its update host reads back as " + after->host;
  if (std::memcmp(ModuleKeyOf(*after).bytes, key.bytes, sizeof key.bytes) != 0) {
    return "its module key reads back otherwise";
  }
  if (after->version != before.version || after->signature_code != before.signature_code) {
    return "its version or flags changed";
  }
  if (written != expected) return "it differs from the bytes written";
  return "";
}

// The PE image checksum of `image`, whose CheckSum field is the 4 bytes at
// `field`: the sum of its 16-bit little-endian words (an odd last byte padded
// with zero) with every carry folded back in, the field counted as zero, plus
// the file's length. The linker writes the same.
uint32_t PeImageChecksum(std::string_view image, size_t field) {
  const auto byte = [&](size_t i) -> uint32_t {
    if (i >= image.size() || (i >= field && i < field + 4)) return 0;
    return static_cast<unsigned char>(image[i]);
  };
  uint32_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    sum += byte(i) | byte(i + 1) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return sum + static_cast<uint32_t>(image.size());
}

// Why `out` cannot be written by a rename, or "".
std::string RefuseOutput(const std::string& out) {
  std::error_code ec;
  const fs::path path = qstave::PathOf(out);
  const fs::file_status status = fs::status(path, ec);
  if (!path.has_filename() || fs::is_directory(status)) {
    return out + " is a folder; -o names the file to write, such as " +
           (path / "qStave.dll").string();
  }
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    return out + " is not a file (a device or a pipe); -o names the file to write, such as "
                 "qStave.dll";
  }
  return "";
}

}  // namespace

std::string CheckBrandHost(const std::string& host) {
  const std::string advice =
      "; give --host as your update server's host name or address, optionally with :PORT, such "
      "as updates.example.com:8080 (an IPv6 address goes in brackets: [::1]:8080)";
  if (const std::string reason = CheckUpdateHost(host); !reason.empty()) return reason + advice;
  const HttpUrl url = ParseHttpUrl("http://" + host + "/");
  uint16_t port = 0;
  if (BareHost(url).empty()) return host + " names no host" + advice;
  if (!PortOf(url, &port) || (url.port_text.empty() && host.back() == ':')) {
    return "the port of " + host + " is not a number from 1 to 65535" + advice;
  }
  return "";
}

fs::path BundledLibrary(const fs::path& program, bool keyed) {
  const fs::path library = program.parent_path() / "library";
  return keyed ? library / "keyed" / "qStave.dll" : library / "qStave.dll";
}

bool BrandLibrary(const BrandRequest& request, LibraryIdentity* branded, std::string* error) {
  if (const std::string reason = CheckBrandHost(request.host); !reason.empty()) {
    *error = reason;
    return false;
  }
  LibraryIdentity before;
  std::string original;
  size_t record = 0;
  if (!ReadLibraryFile(request.from, &before, &original, &record, error)) {
    *error += "; --from names the qStave.dll to brand (library/qStave.dll of the release bundle)";
    return false;
  }
  ImageHeaderFields fields;
  if (const std::string reason = ReadImageHeaderFields(original, &fields); !reason.empty()) {
    *error = request.from + " is not a qStave library: " + reason;
    return false;
  }
  if (fields.has_certificate) {
    *error = request.from + " carries an Authenticode signature, which branding would break: brand "
             "the unsigned library from the bundle, then sign the result";
    return false;
  }
  if (request.key && !before.signature_code) {
    *error = request.from + " has no signature check, so it cannot take a module key: brand the "
             "library with the check (library/keyed/qStave.dll of the bundle) with --key, or leave "
             "--key out";
    return false;
  }
  if (!request.key && before.signature_code) {
    *error = request.from + " has the signature check, and without a module key it loads no "
             "module: give --key NAME.pub (the public key 'qstave keygen' wrote), or brand the "
             "library without the check (library/qStave.dll of the bundle)";
    return false;
  }
  if (const std::string refusal = RefuseOutput(request.out); !refusal.empty()) {
    *error = refusal;
    return false;
  }

  const ModuleKey key = request.key.value_or(ModuleKey{});
  std::string bytes = original;
  WriteRecordFields(&bytes, record, request.host, key);
  WriteU32(&bytes, fields.checksum_offset, PeImageChecksum(bytes, fields.checksum_offset));

  // Beside OUT, so the rename stays on one volume; made new under a name
  // nothing holds yet (a file of the user's, a link, the input itself), so
  // nothing but the staging file is ever written or moved.
  std::string staging;
  std::error_code ec;
  for (int attempt = 0;; ++attempt) {
    if (attempt == kStagingNames) {
      *error = "cannot write beside " + request.out + ": " + request.out + ".branding and " +
               request.out + ".branding.1 to .branding." + std::to_string(kStagingNames - 1) +
               " all exist; remove those left over";
      return false;
    }
    staging = request.out + ".branding" + (attempt == 0 ? "" : "." + std::to_string(attempt));
    std::string why;
    const qstave::NewFile made = qstave::WriteNewFile(staging, bytes, &why);
    if (made == qstave::NewFile::kWritten) break;
    if (made == qstave::NewFile::kFailed) {
      *error = "cannot write " + staging + "; check that the folder of " + request.out +
               " exists and is writable";
      return false;
    }
  }
  LibraryIdentity staged;
  const std::string wrong =
      CheckBrandedFile(staging, request, before, key, bytes, &staged);
  if (!wrong.empty()) {
    fs::remove(qstave::PathOf(staging), ec);
    *error = "the branded file does not read back as asked (" + wrong + "); " + request.out +
             " was not written: please report it with the command line";
    return false;
  }
  std::string why;
  if (!qstave::MoveReplacing(qstave::PathOf(staging), qstave::PathOf(request.out), &why)) {
    fs::remove(qstave::PathOf(staging), ec);
    *error = "cannot put " + request.out + " in place: " + why +
             "; check that you may write there and that no program holds it open";
    return false;
  }
  // The identity the staging file read back with, now under OUT's name: OUT
  // is in place, so nothing after the rename may report a failure.
  *branded = staged;
  return true;
}
