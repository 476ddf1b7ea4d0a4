// Decodes a JPEG as the splash window does and prints its size and the MD5 of
// its blue, green, red bytes. Built natively against the system's libjpeg
// and for Windows against the library's own build of it, so the two outputs
// show whether both decode the picture to the same pixels.
//
//   decode_splash FILE
#include <cstdio>
#include <vector>

#include "config/ascii.h"
#include "forms/jpeg_picture.h"
#include "module/md5.h"
#include "os/file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode_splash FILE\n");
    return 64;
  }
  std::vector<uint8_t> jpeg;
  try {
    os::File file = os::File::Open(argv[1], os::Access::Read, os::Share::ReadWrite,
                                   os::Disposition::OpenExisting);
    jpeg.resize(static_cast<size_t>(file.Size()));
    if (file.Read(jpeg.data(), jpeg.size()) != static_cast<long long>(jpeg.size())) {
      throw os::OsError("short read");
    }
  } catch (const os::OsError& error) {
    std::fprintf(stderr, "decode_splash: %s: %s\n", argv[1], error.what());
    return 1;
  }
  forms::TPixels pixels;
  if (!forms::DecodeJpeg(jpeg.data(), jpeg.size(), &pixels)) {
    std::fprintf(stderr, "decode_splash: %s does not decode\n", argv[1]);
    return 1;
  }
  Md5 md5;
  md5.Update(pixels.Bgr.data(), pixels.Bgr.size());
  std::printf("%d x %d, %zu bytes, MD5 %s\n", pixels.Width, pixels.Height, pixels.Bgr.size(),
              LowerCaseAscii(DigestToUpperHex(md5.Final())).c_str());
  return 0;
}
