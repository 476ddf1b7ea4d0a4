// The configuration file's bytes to the client identifier: agrees with a
// reference (the text up to the first NUL, decoded by the reference decoder,
// cut at the first TAB; nothing without a TAB), and an identifier written as
// the operator's tool writes it, broken by skipped bytes, reads back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "config/base64.h"
#include "config/client_identifier.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_support.h"

namespace {

std::optional<std::string> ReferenceIdentifier(std::string_view file) {
  const std::string decoded = ReferenceBase64Decode(file.substr(0, file.find('\0')));
  const size_t tab = decoded.find('\t');
  if (tab == std::string::npos) return std::nullopt;
  return decoded.substr(0, tab);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(ClientIdentifierOfFile(file) == ReferenceIdentifier(file));

  FuzzedDataProvider provider(data, size);
  std::string identifier = provider.ConsumeRandomLengthString();
  for (char& c : identifier) {
    if (c == '\t') c = ' ';
  }
  const std::string rest = provider.ConsumeRandomLengthString();
  std::string written = Base64Encode(identifier + "\t" + rest);
  while (provider.remaining_bytes() >= 2) {
    const size_t at = provider.ConsumeIntegralInRange<size_t>(0, written.size());
    written.insert(at, 1, SkippedByte(provider.ConsumeIntegral<uint8_t>(), true));
  }
  FUZZ_CHECK(ClientIdentifierOfFile(ExactBuffer(written).view()) == identifier);
  return 0;
}
