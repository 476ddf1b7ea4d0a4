#include "config/library_record.h"

namespace {

uint32_t ReadU32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

// A NUL-padded text field: the text before the first NUL, which must come
// before the field's end and be followed by NULs only.
bool ReadPaddedText(std::string_view field, std::string* text) {
  const size_t end = field.find('\0');
  if (end == std::string_view::npos) return false;
  if (field.find_first_not_of('\0', end) != std::string_view::npos) return false;
  *text = std::string(field.substr(0, end));
  return true;
}

}  // namespace

std::string CheckUpdateHost(std::string_view host) {
  if (host.empty()) return "the update host is empty";
  if (host.size() > kLongestUpdateHost) {
    return "the update host has " + std::to_string(host.size()) + " characters, more than " +
           std::to_string(kLongestUpdateHost);
  }
  if (host.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                             "0123456789.-_:[]") != std::string_view::npos) {
    return "the update host holds a character other than letters, digits, '.', '-', '_', ':' "
           "and '[]'";
  }
  // Brackets hold an IPv6 address, once, at the start: [ADDRESS] or
  // [ADDRESS]:PORT. Anywhere else the base URL would name no host.
  if (host.find_first_of("[]") != std::string_view::npos) {
    const size_t close = host.find(']');
    const std::string_view address =
        host.front() == '[' && close != std::string_view::npos ? host.substr(1, close - 1) : "";
    const std::string_view rest = close == std::string_view::npos ? "" : host.substr(close + 1);
    if (address.empty() || address.find_first_not_of("0123456789ABCDEFabcdef:.") != std::string_view::npos ||
        rest.find_first_of("[]") != std::string_view::npos || (!rest.empty() && rest.front() != ':')) {
      return "the update host holds a bracket other than one [...] around an IPv6 address at its "
             "start, as in [::1]:8080";
    }
  }
  return std::string();
}

std::string DecodeLibraryRecord(std::string_view bytes, LibraryIdentity* identity) {
  if (bytes.size() < kLibraryRecordSize) {
    return "its record is cut short (" + std::to_string(bytes.size()) + " of " +
           std::to_string(kLibraryRecordSize) + " bytes)";
  }
  if (bytes.substr(0, 8) != std::string_view(kLibraryRecordMagic, 8)) {
    return "its record does not start with the magic \"qStaveID\"";
  }
  LibraryIdentity id;
  id.format = ReadU32(bytes, 8);
  if (id.format != kLibraryRecordFormat) {
    return "its record has format " + std::to_string(id.format) + "; this tool reads format " +
           std::to_string(kLibraryRecordFormat);
  }
  const uint32_t flags = ReadU32(bytes, 12);
  if ((flags & ~kRecordSignatureCode) != 0) return "its record has flags this tool does not know";
  id.signature_code = (flags & kRecordSignatureCode) != 0;
  if (!ReadPaddedText(bytes.substr(kRecordVersionOffset, kRecordVersionSize), &id.version)) {
    return "its record's version field is not NUL-padded text";
  }
  if (!ReadPaddedText(bytes.substr(kRecordHostOffset, kRecordHostSize), &id.host)) {
    return "its record's host field is not NUL-padded text";
  }
  if (const std::string reason = CheckUpdateHost(id.host); !reason.empty()) {
    return "in its record, " + reason;
  }
  bool key_is_zero = true;
  for (size_t i = 0; i < kRecordKeySize; ++i) {
    id.key[i] = static_cast<uint8_t>(bytes[kRecordKeyOffset + i]);
    if (id.key[i] != 0) key_is_zero = false;
  }
  if (!key_is_zero && !id.signature_code) {
    return "its record holds a module key, but the library has no signature check to use it";
  }
  id.has_key = !key_is_zero;
  *identity = id;
  return std::string();
}
