#include "tests/update/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

// Each block carries its size in front, aligned as operator new must be.
constexpr size_t kHeader = 16;
size_t g_held = 0;
size_t g_peak = 0;

}  // namespace

size_t StartAllocationPeak() {
  g_peak = g_held;
  return g_held;
}

size_t AllocationPeak() { return g_peak; }

void* operator new(size_t size) {
  char* block = static_cast<char*>(std::malloc(size + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<size_t*>(block) = size;
  g_held += size;
  if (g_held > g_peak) g_peak = g_held;
  return block + kHeader;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  g_held -= *reinterpret_cast<size_t*>(block);
  std::free(block);
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }
