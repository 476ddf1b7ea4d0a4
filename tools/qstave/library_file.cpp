#include "tools/qstave/library_file.h"

#include <algorithm>

#include <sodium.h>

#include <string_view>

#include "module/module_signature.h"
#include "tools/module_check/module_check.h"
#include "tools/qstave/input_file.h"
#include "update/manifest.h"

namespace {

// Far above any library's size; a larger file is not one.
constexpr size_t kLargestLibrary = size_t{64} << 20;

}  // namespace

ModuleKey ModuleKeyOf(const LibraryIdentity& identity) {
  ModuleKey key;
  std::copy(identity.key.begin(), identity.key.end(), key.bytes);
  return key;
}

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
  std::string bytes;
  size_t record_offset = 0;
  return ReadLibraryFile(path, identity, &bytes, &record_offset, error);
}

bool ReadLibraryFile(const std::string& path, LibraryIdentity* identity, std::string* bytes,
                     size_t* record_offset, std::string* error) {
  if (!ReadInputFile(path, kLargestLibrary, bytes, error)) return false;
  std::string_view record;
  const std::string reason = FindImageSection(*bytes, kLibraryRecordSection, &record);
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
  *record_offset = static_cast<size_t>(record.data() - bytes->data());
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
    if (!IsFullOrderModuleKey(ModuleKeyOf(identity))) {
      out += "warning: the module key is " + std::string(kWeakKeyReason) +
             ", so no signature made with a real key verifies and the library refuses every "
             "module (message 6); build or brand it with the .pub file of 'qstave keygen'\n";
    }
  } else if (identity.signature_code) {
    out += "module key: none: an unbranded library, which loads no module (every start ends "
           "with message 6) until it is branded with a key: qstave brand --key NAME.pub\n";
  } else {
    out += "module key: none\n";
  }
  return out;
}
