// HexDigitsToInt against a reference written from the rules of
// config/CONVUNIT.h: 0 unless every byte is a hex digit of either case,
// otherwise the digit k places from the right adds its value << 4 * (k mod 8),
// modulo 2^32.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/CONVUNIT.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

uint32_t ReferenceHexDigitsToInt(std::string_view digits) {
  constexpr std::string_view kLower = "0123456789abcdef";
  constexpr std::string_view kUpper = "0123456789ABCDEF";
  uint64_t sum = 0;
  for (size_t k = 0; k < digits.size(); ++k) {
    const char c = digits[digits.size() - 1 - k];
    size_t value = kUpper.find(c);
    if (value == std::string_view::npos) value = kLower.find(c);
    if (value == std::string_view::npos) return 0;
    sum = (sum + (uint64_t{value} << (4 * (k % 8)))) % (uint64_t{1} << 32);
  }
  return static_cast<uint32_t>(sum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view digits(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(HexDigitsToInt(digits) == ReferenceHexDigitsToInt(digits));
  return 0;
}
