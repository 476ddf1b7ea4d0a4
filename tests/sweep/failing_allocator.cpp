#include "tests/sweep/failing_allocator.h"

#include <execinfo.h>

#include <cstdlib>
#include <new>

#include "tests/sweep/sweep_support.h"

namespace failing_allocator {
namespace {

struct State {
  Counters counters;
  long fail_at;
  bool persistent;
};

// Mapped before main, so every child shares it with the parent.
State* const g_state = static_cast<State*>(MapShared(sizeof(State)));
thread_local bool t_armed = false;

// True when this allocation is to fail.
bool FailsNow() {
  if (!t_armed) return false;
  const long number = ++g_state->counters.allocations;
  if (number == g_state->fail_at) {
    g_state->counters.failed = true;
    // backtrace() allocates with malloc only (on its first call, to load the
    // unwinder), never through operator new.
    g_state->counters.frame_count = backtrace(g_state->counters.frames, 64);
    return true;
  }
  if (g_state->persistent && number > g_state->fail_at) return true;
  return false;
}

void* Allocate(std::size_t size, std::size_t alignment) {
  if (FailsNow()) return nullptr;
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* block = Allocate(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

const Counters& SharedCounters() { return g_state->counters; }

void Arm(long fail_at, bool persistent) {
  g_state->counters = Counters{};
  g_state->fail_at = fail_at;
  g_state->persistent = persistent;
  t_armed = true;
}

void Disarm() { t_armed = false; }

}  // namespace failing_allocator

using failing_allocator::Allocate;
using failing_allocator::AllocateOrThrow;

constexpr std::size_t kPlain = alignof(std::max_align_t);

void* operator new(std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
