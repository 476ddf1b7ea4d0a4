// Base64Encode and Base64Decode: the decoder agrees with the reference on any
// text, bytes outside the alphabet inserted anywhere change nothing, the
// encoder's output decodes back, and both stay within their size bounds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/base64.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string decoded = Base64Decode(input);
  FUZZ_CHECK(decoded.size() <= (size + 3) / 4 * 3);
  FUZZ_CHECK(decoded == ReferenceBase64Decode(input));

  const std::string encoded = Base64Encode(input);
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  const size_t padding = encoded.size() - std::min(encoded.size(), encoded.find('='));
  FUZZ_CHECK(padding == (3 - size % 3) % 3);
  for (size_t i = 0; i < encoded.size() - padding; ++i) FUZZ_CHECK(InBase64Alphabet(encoded[i]));
  FUZZ_CHECK(Base64Decode(ExactBuffer(encoded).view()) == input);

  // The first part of the input is a text, the rest says which skipped bytes
  // go where in it.
  FuzzedDataProvider provider(data, size);
  std::string text = provider.ConsumeRandomLengthString();
  const std::string original = text;
  while (provider.remaining_bytes() >= 2) {
    const size_t at = provider.ConsumeIntegralInRange<size_t>(0, text.size());
    text.insert(at, 1, SkippedByte(provider.ConsumeIntegral<uint8_t>(), false));
  }
  FUZZ_CHECK(Base64Decode(ExactBuffer(text).view()) == Base64Decode(ExactBuffer(original).view()));
  return 0;
}
