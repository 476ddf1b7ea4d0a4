// A replacement of the global operator new and delete for the allocation
// sweep. Once armed on a thread, it counts that thread's allocations and
// makes the fail_at-th one fail (std::bad_alloc, or nullptr for the nothrow
// forms): only that one, or, persistently, every one from it on, as when
// memory has run out for good. Other threads (the scripted server's) are
// never counted. The library itself uses no malloc; everything it allocates
// comes through operator new.
#pragma once

namespace failing_allocator {

struct Counters {
  long allocations;  // counted since Arm
  bool failed;       // the fail_at-th allocation was reached and failed
  // The call stack of the fail_at-th allocation, innermost first (return
  // addresses), for the parent to tell which stage it was made in.
  void* frames[64];
  int frame_count;
};

// Counters in memory shared with child processes: a child that ends in
// FailFatal still leaves them for its parent.
const Counters& SharedCounters();

void Arm(long fail_at, bool persistent);
void Disarm();

}  // namespace failing_allocator
