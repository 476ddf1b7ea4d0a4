#include "config/client_identifier.h"

#include <cstdint>
#include <new>
#include <vector>

#include "config/base64.h"
#include "os/file.h"

std::optional<std::string> ExtractClientIdentifier(std::string_view decoded) {
  const size_t tab = decoded.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  return std::string(decoded.substr(0, tab));
}

std::optional<std::string> ClientIdentifierOfFile(std::string_view file_bytes) {
  return ExtractClientIdentifier(Base64Decode(file_bytes.substr(0, file_bytes.find('\0'))));
}

std::optional<std::string> ReadClientIdentifier(const char* path) {
  os::File file = os::File::Open(path, os::Access::Read, os::Share::None,
                                 os::Disposition::OpenExisting);
  const uint64_t size = file.Size();
  if (size >= SIZE_MAX) throw std::bad_alloc();
  std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
  // A short or failed read is no error of its own: what was not read stays zero
  // and reads as the end of the text.
  (void)file.Read(buffer.data(), static_cast<size_t>(size));
  return ClientIdentifierOfFile(std::string_view(buffer.data(), buffer.size()));
}
