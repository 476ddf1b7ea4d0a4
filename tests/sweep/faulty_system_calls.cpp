// The system calls of the POSIX file and socket layer (os/posix/system_calls.h)
// under the failure plan of fault_plan.h. Linked into the OS sweep in place of
// os/posix/system_calls.cpp; what the plan does not fail goes to the system.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "os/posix/system_calls.h"
#include "tests/sweep/fault_plan.h"
#include "tests/sweep/sweep_support.h"

namespace fault_plan {
namespace {

// What the plan knows of one open file or socket, by descriptor.
struct Handle {
  int object;
  char subject[48];
  bool creates;  // opened by an open that creates the file
  bool closing;
  int waits;
  bool disk_full;  // a short write has filled the disk: every later write fails
};

struct State {
  bool armed;
  int fail_at;
  size_t mode_index;
  int objects;  // files and sockets opened so far
  int sockets;
  char paths[32][48];
  int path_count;
  Handle handles[1024];
  Trace trace;
};

// Mapped before main, so every child shares it with the parent.
State* const g = static_cast<State*>(MapShared(sizeof(State)));

Handle g_unknown;  // a descriptor outside the table

Handle& HandleOf(int fd) {
  if (fd < 0 || fd >= 1024) return g_unknown;
  return g->handles[fd];
}

void CopySubject(char (&to)[48], const char* from) {
  std::snprintf(to, sizeof to, "%s", from);
}

// Paths are numbered as first seen, apart from the handles' numbers.
int PathObject(const char* path) {
  for (int i = 0; i < g->path_count; ++i) {
    if (std::strcmp(g->paths[i], path) == 0) return 1000 + i;
  }
  if (g->path_count == 32) return 999;
  CopySubject(g->paths[g->path_count], path);
  return 1000 + g->path_count++;
}

Record g_scratch;  // the record of a call past the trace's end

// Numbers and records a call; null when the plan is not armed. The record
// says whether the planned failure is this call, and how.
Record* Note(Call call, int object, const char* subject) {
  if (!g->armed) return nullptr;
  Trace& trace = g->trace;
  Record& record = trace.count < Trace::kMost ? trace.records[trace.count] : g_scratch;
  ++trace.count;
  record = Record{};
  record.call = call;
  record.object = object;
  CopySubject(record.subject, subject);
  if (trace.count == static_cast<size_t>(g->fail_at)) {
    size_t count = 0;
    const Mode* modes = ModesOf(call, &count);
    if (g->mode_index < count) {
      record.failed = true;
      record.mode = modes[g->mode_index];
    }
  }
  return &record;
}

Record* NoteOn(Call call, int fd) {
  const Handle& handle = HandleOf(fd);
  Record* record = Note(call, handle.object, handle.subject);
  if (record != nullptr) {
    record->creates = handle.creates;
    record->closing = handle.closing;
    record->waits_before = handle.waits;
  }
  return record;
}

bool Fails(const Record* record) { return record != nullptr && record->failed; }

int FailWith(int error) {
  errno = error;
  return -1;
}

}  // namespace

const char* NameOf(Call call) {
  static const char* const names[] = {"open",    "fstat",   "stat",    "read",   "write",
                                      "seek",    "mkdir",   "close",   "rename", "unlink",
                                      "resolve", "socket",  "connect", "send",   "wait",
                                      "receive", "shutdown"};
  return names[static_cast<int>(call)];
}

const char* NameOf(Mode mode) {
  static const char* const names[] = {"error", "reset", "time-out", "closed by the peer", "short"};
  return names[static_cast<int>(mode)];
}

const Mode* ModesOf(Call call, size_t* count) {
  static const Mode kError[] = {Mode::kError};
  static const Mode kWrite[] = {Mode::kError, Mode::kShort};
  static const Mode kLookUp[] = {Mode::kError, Mode::kTimeOut};
  static const Mode kConnect[] = {Mode::kError, Mode::kTimeOut, Mode::kReset};
  static const Mode kSend[] = {Mode::kError, Mode::kReset, Mode::kShort};
  static const Mode kWait[] = {Mode::kTimeOut, Mode::kError};
  static const Mode kReceive[] = {Mode::kReset, Mode::kTimeOut, Mode::kClosed};
  static const struct {
    Call call;
    const Mode* modes;
    size_t count;
  } kWays[] = {
      {Call::kWrite, kWrite, std::size(kWrite)},
      {Call::kResolve, kLookUp, std::size(kLookUp)},
      {Call::kConnect, kConnect, std::size(kConnect)},
      {Call::kSend, kSend, std::size(kSend)},
      {Call::kWait, kWait, std::size(kWait)},
      {Call::kReceive, kReceive, std::size(kReceive)},
  };
  for (const auto& ways : kWays) {
    if (ways.call == call) {
      *count = ways.count;
      return ways.modes;
    }
  }
  *count = std::size(kError);
  return kError;
}

void Arm(int fail_at, size_t mode_index) {
  std::memset(g, 0, sizeof *g);
  g->fail_at = fail_at;
  g->mode_index = mode_index;
  g->armed = true;
}

void Disarm() { g->armed = false; }

const Trace& SharedTrace() { return g->trace; }

}  // namespace fault_plan

namespace os::sys {

using fault_plan::Call;
using fault_plan::FailWith;
using fault_plan::Fails;
using fault_plan::Handle;
using fault_plan::HandleOf;
using fault_plan::Mode;
using fault_plan::Note;
using fault_plan::NoteOn;
using fault_plan::Record;

namespace {

// A new file or socket on `fd`, numbered apart from paths.
void Opened(int fd, const char* subject, bool creates) {
  Handle& handle = HandleOf(fd);
  handle = Handle{};
  handle.object = ++fault_plan::g->objects;
  handle.creates = creates;
  fault_plan::CopySubject(handle.subject, subject);
}

}  // namespace

int Open(const char* path, int flags, mode_t mode) {
  const bool creates = (flags & O_CREAT) != 0;
  Record* record = Note(Call::kOpen, fault_plan::PathObject(path) * 2 + creates, path);
  if (record != nullptr) record->creates = creates;
  if (Fails(record)) return FailWith(EACCES);
  const int fd = ::open(path, flags, mode);
  if (fd >= 0) Opened(fd, path, creates);
  return fd;
}

int FileStatus(int fd, struct stat* status) {
  if (Fails(NoteOn(Call::kFileStatus, fd))) return FailWith(EIO);
  return ::fstat(fd, status);
}

int PathStatus(const char* path, struct stat* status) {
  if (Fails(Note(Call::kPathStatus, fault_plan::PathObject(path) * 2, path))) {
    return FailWith(EACCES);
  }
  return ::stat(path, status);
}

ssize_t Read(int fd, void* buffer, size_t size) {
  if (Fails(NoteOn(Call::kRead, fd))) return FailWith(EIO);
  return ::read(fd, buffer, size);
}

ssize_t Write(int fd, const void* buffer, size_t size) {
  const Record* record = NoteOn(Call::kWrite, fd);
  Handle& handle = HandleOf(fd);
  if (handle.disk_full) return FailWith(ENOSPC);
  if (!Fails(record)) return ::write(fd, buffer, size);
  if (record->mode != Mode::kShort || size < 2) return FailWith(ENOSPC);
  handle.disk_full = true;
  return ::write(fd, buffer, (size + 1) / 2);
}

off_t Seek(int fd, off_t offset, int whence) {
  if (Fails(NoteOn(Call::kSeek, fd))) return FailWith(EIO);
  return ::lseek(fd, offset, whence);
}

int MakeDirectory(const char* path, mode_t mode) {
  if (Fails(Note(Call::kMakeDirectory, fault_plan::PathObject(path) * 2, path))) {
    return FailWith(EACCES);
  }
  return ::mkdir(path, mode);
}

int Rename(const char* from, const char* to) {
  if (Fails(Note(Call::kRename, fault_plan::PathObject(from) * 2, from))) return FailWith(EIO);
  return ::rename(from, to);
}

int Unlink(const char* path) {
  if (Fails(Note(Call::kUnlink, fault_plan::PathObject(path) * 2, path))) return FailWith(EACCES);
  return ::unlink(path);
}

// A close that fails has still closed the descriptor, as on Linux.
int Close(int fd) {
  const bool fails = Fails(NoteOn(Call::kClose, fd));
  HandleOf(fd) = Handle{};
  const int result = ::close(fd);
  return fails ? FailWith(EIO) : result;
}

int GetAddressInfo(const char* host, const char* service, const addrinfo* hints,
                   addrinfo** found) {
  // Attributed to the connection it is made for: the next socket of the run.
  const bool v6 = hints != nullptr && hints->ai_family == AF_INET6;
  char subject[48];
  std::snprintf(subject, sizeof subject, "connection %d", fault_plan::g->sockets + 1);
  const Record* record = Note(Call::kResolve, 5000 + fault_plan::g->sockets * 2 + v6, subject);
  if (Fails(record)) return record->mode == Mode::kTimeOut ? EAI_AGAIN : EAI_NONAME;
  return ::getaddrinfo(host, service, hints, found);
}

void FreeAddressInfo(addrinfo* found) { ::freeaddrinfo(found); }

int OpenSocket(int family, int type, int protocol) {
  char subject[48];
  std::snprintf(subject, sizeof subject, "connection %d", ++fault_plan::g->sockets);
  if (Fails(Note(Call::kOpenSocket, 6000 + fault_plan::g->sockets, subject))) {
    return FailWith(EMFILE);
  }
  const int fd = ::socket(family, type, protocol);
  if (fd >= 0) Opened(fd, subject, false);
  return fd;
}

int Connect(int fd, const sockaddr* address, socklen_t length) {
  const Record* record = NoteOn(Call::kConnect, fd);
  if (Fails(record)) {
    return FailWith(record->mode == Mode::kTimeOut ? ETIMEDOUT
                    : record->mode == Mode::kReset ? ECONNRESET
                                                   : ECONNREFUSED);
  }
  return ::connect(fd, address, length);
}

ssize_t Send(int fd, const void* data, size_t size, int flags) {
  const Record* record = NoteOn(Call::kSend, fd);
  if (!Fails(record)) return ::send(fd, data, size, flags);
  if (record->mode == Mode::kShort && size >= 2) return ::send(fd, data, (size + 1) / 2, flags);
  return FailWith(record->mode == Mode::kReset ? ECONNRESET : EPIPE);
}

int Poll(pollfd* fds, nfds_t count, int timeout_ms) {
  Record* record = NoteOn(Call::kWait, fds[0].fd);
  Handle& handle = HandleOf(fds[0].fd);
  if (!handle.closing) ++handle.waits;
  if (record != nullptr) record->timeout_ms = timeout_ms;
  if (Fails(record)) return record->mode == Mode::kTimeOut ? 0 : FailWith(ENOMEM);
  return ::poll(fds, count, timeout_ms);
}

ssize_t Receive(int fd, void* buffer, size_t size, int flags) {
  const Record* record = NoteOn(Call::kReceive, fd);
  if (!Fails(record)) return ::recv(fd, buffer, size, flags);
  switch (record->mode) {
    case Mode::kClosed:
      return 0;
    case Mode::kTimeOut:
      return FailWith(EAGAIN);
    default:
      return FailWith(ECONNRESET);
  }
}

int Shutdown(int fd, int how) {
  HandleOf(fd).closing = true;
  if (Fails(NoteOn(Call::kShutdown, fd))) return FailWith(ENOTCONN);
  return ::shutdown(fd, how);
}

}  // namespace os::sys
