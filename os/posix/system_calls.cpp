#include "os/posix/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace os::sys {

int Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int FileStatus(int fd, struct stat* status) { return ::fstat(fd, status); }
int PathStatus(const char* path, struct stat* status) { return ::stat(path, status); }
ssize_t Read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t Write(int fd, const void* buffer, size_t size) { return ::write(fd, buffer, size); }
off_t Seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int MakeDirectory(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int Rename(const char* from, const char* to) { return ::rename(from, to); }
int Unlink(const char* path) { return ::unlink(path); }
int Close(int fd) { return ::close(fd); }

int GetAddressInfo(const char* host, const char* service, const addrinfo* hints,
                   addrinfo** found) {
  return ::getaddrinfo(host, service, hints, found);
}
void FreeAddressInfo(addrinfo* found) { ::freeaddrinfo(found); }
int OpenSocket(int family, int type, int protocol) { return ::socket(family, type, protocol); }
int Connect(int fd, const sockaddr* address, socklen_t length) {
  return ::connect(fd, address, length);
}
ssize_t Send(int fd, const void* data, size_t size, int flags) {
  return ::send(fd, data, size, flags);
}
int Poll(pollfd* fds, nfds_t count, int timeout_ms) { return ::poll(fds, count, timeout_ms); }
ssize_t Receive(int fd, void* buffer, size_t size, int flags) {
  return ::recv(fd, buffer, size, flags);
}
int Shutdown(int fd, int how) { return ::shutdown(fd, how); }

}  // namespace os::sys
