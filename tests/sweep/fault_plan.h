// The failure plan of the OS sweep: a test build of the POSIX file and socket
// layer (faulty_system_calls.cpp, linked in place of os/posix/system_calls.cpp)
// whose calls consult it. Once armed, it numbers every call of the layer, lets
// the fail_at-th one fail in the planned way and passes all others to the
// system, and it keeps a trace of the calls, with what each was made on, where
// the parent of a child run can read it.
#pragma once

#include <cstddef>

namespace fault_plan {

enum class Call {
  kOpen, kFileStatus, kPathStatus, kRead, kWrite, kSeek, kMakeDirectory, kClose, kRename, kUnlink,
  kResolve, kOpenSocket, kConnect, kSend, kWait, kReceive, kShutdown,
};
const char* NameOf(Call call);

enum class Mode {
  kError,     // the call fails with an error
  kReset,     // the peer reset the connection
  kTimeOut,   // nothing came within the time limit (at once: no real wait)
  kClosed,    // the peer closed the connection (a receive gets 0 bytes)
  kShort,     // only part is written or sent: for a file, the disk is then full
};
const char* NameOf(Mode mode);

// The ways each call can fail.
const Mode* ModesOf(Call call, size_t* count);

// One call of the layer, in the order they were made.
struct Record {
  Call call;
  char subject[48];  // the file's path (a rename's source), or "connection N" (N-th socket)
  bool creates;      // an open that creates the file, or a call on the file it opened
  bool closing;      // made on a socket after its sending side was shut down
  int waits_before;  // earlier waits on the same connection, not closing
  int timeout_ms;    // kWait: the time limit asked for
  int object;        // the file or socket (numbered as opened), or path, it was made on
  bool failed;       // the planned failure happened here
  Mode mode;         // when failed: how
};

struct Trace {
  static constexpr size_t kMost = 512;
  size_t count;  // may exceed kMost: then only the first kMost are kept
  Record records[kMost];
};

// Fails the fail_at-th call from now on (1 = the first; 0: none) in the
// mode_index-th of the ways that call can fail (none when it has fewer), and
// starts a new trace.
void Arm(int fail_at, size_t mode_index);
void Disarm();
// Shared with child processes, like the plan itself.
const Trace& SharedTrace();

}  // namespace fault_plan
