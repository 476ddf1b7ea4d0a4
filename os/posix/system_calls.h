// Every system call the POSIX file and socket layer makes goes through one of
// these functions. system_calls.cpp only forwards each to the C library. A
// test program that makes each call fail in turn (tests/sweep) links its own
// definition of every function here instead: the linker then never takes
// system_calls.cpp from the library archive, and the layer above runs
// unchanged over the failures. Internal to os/posix.
#pragma once

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace os::sys {

// Files and directories.
int Open(const char* path, int flags, mode_t mode);
int FileStatus(int fd, struct stat* status);  // fstat
int PathStatus(const char* path, struct stat* status);  // stat
ssize_t Read(int fd, void* buffer, size_t size);
ssize_t Write(int fd, const void* buffer, size_t size);
off_t Seek(int fd, off_t offset, int whence);
int MakeDirectory(const char* path, mode_t mode);
int Rename(const char* from, const char* to);
int Unlink(const char* path);
// Closes a file or a socket.
int Close(int fd);

// Name resolution and sockets.
int GetAddressInfo(const char* host, const char* service, const addrinfo* hints,
                   addrinfo** found);
void FreeAddressInfo(addrinfo* found);
int OpenSocket(int family, int type, int protocol);
int Connect(int fd, const sockaddr* address, socklen_t length);
ssize_t Send(int fd, const void* data, size_t size, int flags);
int Poll(pollfd* fds, nfds_t count, int timeout_ms);
ssize_t Receive(int fd, void* buffer, size_t size, int flags);
int Shutdown(int fd, int how);

}  // namespace os::sys
