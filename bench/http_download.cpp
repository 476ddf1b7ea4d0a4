// The library's download, natively: DownloadToStream of URL into OUT, as the
// update writes the module file. Prints the milliseconds from the request to
// the written file.
//
//   http_download URL OUT
#include <chrono>
#include <cstdio>

#include "os/file.h"
#include "os/socket.h"
#include "update/httpsend.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: http_download URL OUT\n");
    return 64;
  }
  os::StartSockets();
  os::File out = os::File::Open(argv[2], os::Access::ReadWrite, os::Share::None,
                                os::Disposition::CreateAlways);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = DownloadToStream(argv[1], out);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  out.Close();
  os::StopSockets();
  if (!ok) {
    std::fprintf(stderr, "http_download: the exchange did not complete\n");
    return 1;
  }
  std::printf("%.3f ms\n", took.count());
  return 0;
}
