// The library's identity record, and the update host and module key the
// library reads from it. The record sits in a section of its own, so a tool
// finds it in the file; the library reads it through volatile accesses, so the
// compiler cannot fold the values given to the build into the code, and a
// record rewritten in the file is the one the library goes by.
#include <string>

#include "bootstrap/run_bootstrap.h"
#include "config/library_record.h"
#include "module/built_in_key.h"
#include "update/manifest.h"

namespace {

// QSTAVE_UPDATE_HOST and QSTAVE_VERSION come from the build.
constexpr LibraryRecord MakeRecord() {
  LibraryRecord record{};
  for (size_t i = 0; i < 8; ++i) record.magic[i] = kLibraryRecordMagic[i];
  record.format = kLibraryRecordFormat;
  record.flags = kSignatureCodeBuiltIn ? kRecordSignatureCode : 0;
  constexpr char kVersion[] = QSTAVE_VERSION;
  static_assert(sizeof kVersion <= kRecordVersionSize);
  for (size_t i = 0; i + 1 < sizeof kVersion; ++i) record.version[i] = kVersion[i];
  constexpr char kHost[] = QSTAVE_UPDATE_HOST;
  static_assert(sizeof kHost <= kRecordHostSize);
  for (size_t i = 0; i + 1 < sizeof kHost; ++i) record.host[i] = kHost[i];
  for (size_t i = 0; i < kRecordKeySize; ++i) record.key[i] = kConfiguredModuleKey.bytes[i];
  return record;
}

}  // namespace

extern const volatile LibraryRecord kLibraryRecord;
__attribute__((section(".qsid"), used)) const volatile LibraryRecord kLibraryRecord = MakeRecord();

std::string BuiltInBaseUrl() {
  std::string host;
  for (size_t i = 0; i < kRecordHostSize; ++i) {
    const char c = kLibraryRecord.host[i];
    if (c == '\0') break;
    host += c;
  }
  return BaseUrlFor(host);
}

ModuleKey BuiltInModuleKey() {
  ModuleKey key;
  for (size_t i = 0; i < kRecordKeySize; ++i) key.bytes[i] = kLibraryRecord.key[i];
  return key;
}
