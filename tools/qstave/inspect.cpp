#include "tools/qstave/inspect.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "tools/module_check/module_check.h"
#include "update/manifest.h"

namespace fs = std::filesystem;

namespace {

// Far above any library's size; a larger file is not one.
constexpr uintmax_t kLargestLibrary = 64 * 1024 * 1024;

std::string LowerHex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

std::string RecordKeyHex(const std::array<uint8_t, kRecordKeySize>& key) {
  return LowerHex(key.data(), key.size());
}

std::string ModuleKeyFingerprint(const std::array<uint8_t, kRecordKeySize>& key) {
  const std::string hex = RecordKeyHex(key);
  uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(hex.data()), hex.size());
  return LowerHex(digest, 8);
}

bool ReadLibraryFile(const std::string& path, LibraryIdentity* identity, std::string* error) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) {
    *error = "cannot read " + path + ": " +
             (ec ? ec.message() : fs::is_directory(status) ? "it is a folder" : "it is not a file");
    return false;
  }
  const uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > kLargestLibrary) {
    *error = path + " is not a qStave library: " + std::to_string(size) + " bytes, far larger than one";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string_view record;
  const std::string reason = FindImageSection(bytes, kLibraryRecordSection, &record);
  if (!reason.empty()) {
    *error = path + " is not a qStave library: " +
             (reason.rfind("it has no section", 0) == 0
                  ? "a Windows DLL without the identity record (section .qsid) every qStave.dll carries"
                  : reason);
    return false;
  }
  const std::string damage = DecodeLibraryRecord(record, identity);
  if (!damage.empty()) {
    *error = path + " is not a usable qStave library: " + damage;
    return false;
  }
  return true;
}

std::string DescribeLibrary(const LibraryIdentity& identity) {
  std::string out;
  out += "version: " + identity.version + "\n";
  out += "update host: " + identity.host + "\n";
  out += "base URL: " + BaseUrlFor(identity.host) + "\n";
  out += std::string("signature check: ") +
         (identity.signature_code ? "built in" : "not built in (loads modules without checking a signature)") +
         "\n";
  if (identity.has_key) {
    out += "module key: " + RecordKeyHex(identity.key) + " (fingerprint " +
           ModuleKeyFingerprint(identity.key) + ")\n";
  } else if (identity.signature_code) {
    out += "module key: none, so the library refuses every module (message 6)\n";
  } else {
    out += "module key: none\n";
  }
  return out;
}
