#include "forms/jpeg_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace forms {
namespace {

// The test picture: 37 x 21, so neither side is a whole number of 8-pixel
// blocks and width and height cannot be mistaken for each other. Six blocks
// of colour, each with three different channel values, on a grid aligned to
// JPEG's blocks so every probe below lies in a block of one colour.
constexpr int kWidth = 37;
constexpr int kHeight = 21;
constexpr int kColumnStarts[] = {0, 16, 32};
constexpr int kRowStarts[] = {0, 8};

struct Rgb {
  int r, g, b;
};
// [row][column]; the lower row differs from the upper one, so rows read in the
// wrong place or upside down show.
constexpr Rgb kBlocks[2][3] = {{{230, 120, 20}, {20, 230, 120}, {120, 20, 230}},
                               {{240, 240, 40}, {200, 30, 160}, {40, 90, 60}}};

Rgb BlockAt(int x, int y) {
  const int column = x >= kColumnStarts[2] ? 2 : x >= kColumnStarts[1] ? 1 : 0;
  const int row = y >= kRowStarts[1] ? 1 : 0;
  return kBlocks[row][column];
}

// Encodes `samples` (`components` interleaved samples a pixel, rows top-down)
// as a baseline JPEG at full quality without chroma subsampling, so a block of
// one colour comes back within a step or two.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& samples, int width, int height, int components,
                            J_COLOR_SPACE space) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  for (int i = 0; i < info.num_components; ++i) {
    info.comp_info[i].h_samp_factor = 1;
    info.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  const size_t stride = static_cast<size_t>(width) * components;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&samples[stride * info.next_scanline]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

const std::vector<uint8_t>& TestJpeg() {
  static const std::vector<uint8_t> jpeg = [] {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Rgb c = BlockAt(x, y);
        rgb.insert(rgb.end(), {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b)});
      }
    }
    return Encode(rgb, kWidth, kHeight, 3, JCS_RGB);
  }();
  return jpeg;
}

// Where the first `marker` (FF xx) begins; the test fails when there is none.
size_t MarkerAt(const std::vector<uint8_t>& jpeg, uint8_t marker) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
  }
  ADD_FAILURE() << "no marker FF " << std::hex << int{marker};
  return 0;
}

// Decodes from an exact-size heap copy, so a read past the end is caught.
bool Decode(const std::vector<uint8_t>& bytes, TPixels* out) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
  std::copy(bytes.begin(), bytes.end(), exact.get());
  return DecodeJpeg(exact.get(), bytes.size(), out);
}

TEST(DecodeJpeg, DecodesToBlueGreenRedRowsTopDown) {
  TPixels pixels;
  ASSERT_TRUE(Decode(TestJpeg(), &pixels));
  EXPECT_EQ(pixels.Width, kWidth);
  EXPECT_EQ(pixels.Height, kHeight);
  ASSERT_EQ(pixels.Bgr.size(), static_cast<size_t>(kWidth) * kHeight * 3);

  // One probe inside every block, the last column and row included (their
  // blocks run past the picture's edge).
  for (int y : {3, 12, kHeight - 1}) {
    for (int x : {4, 20, kWidth - 1}) {
      const uint8_t* px = &pixels.Bgr[(static_cast<size_t>(y) * kWidth + x) * 3];
      const Rgb want = BlockAt(x, y);
      EXPECT_NEAR(px[0], want.b, 4) << "blue at " << x << "," << y;
      EXPECT_NEAR(px[1], want.g, 4) << "green at " << x << "," << y;
      EXPECT_NEAR(px[2], want.r, 4) << "red at " << x << "," << y;
    }
  }
}

// Each of these would end the process through libjpeg's default error_exit.
TEST(DecodeJpeg, RejectsWhatLibjpegCannotReadAndReturns) {
  const std::vector<uint8_t>& jpeg = TestJpeg();
  // The frame header, SOF0: FF C0, length (2 bytes), precision, height (2),
  // width (2).
  const size_t sof = MarkerAt(jpeg, 0xC0);
  std::vector<uint8_t> huge = jpeg;  // 32767 x 32767: libjpeg takes it, the limit does not
  huge[sof + 5] = huge[sof + 7] = 0x7F;
  huge[sof + 6] = huge[sof + 8] = 0xFF;
  std::vector<uint8_t> twelve_bit = jpeg;
  twelve_bit[sof + 4] = 12;
  // Four components: the header reads, the conversion to three fails when
  // decompression starts.
  const std::vector<uint8_t> cmyk = Encode(std::vector<uint8_t>(8 * 8 * 4, 100), 8, 8, 4, JCS_CMYK);

  struct Case {
    std::vector<uint8_t> bytes;
    const char* why;
  } cases[] = {
      {{}, "no bytes"},
      {{'G', 'I', 'F', '8', '9', 'a'}, "not a JPEG"},
      {{0xFF, 0xD8}, "start of image and then nothing"},
      {std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(sof) + 6),
       "cut off inside the frame header"},
      {twelve_bit, "12-bit samples, which this libjpeg does not decode"},
      {cmyk, "CMYK, which has no conversion to blue, green, red"},
      {huge, "larger than the pixel limit"},
  };
  for (const Case& c : cases) {
    TPixels pixels;
    pixels.Width = 7;  // must be cleared
    EXPECT_FALSE(Decode(c.bytes, &pixels)) << c.why;
    EXPECT_EQ(pixels.Width, 0) << c.why;
    EXPECT_TRUE(pixels.Bgr.empty()) << c.why;
  }
}

TEST(DecodeJpeg, FillsInAPictureCutShortInItsData) {
  const std::vector<uint8_t>& jpeg = TestJpeg();
  const size_t scan = MarkerAt(jpeg, 0xDA);  // start of scan: the pixel data follows
  ASSERT_GT(jpeg.size() - scan, 40u);
  const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan + 30));
  TPixels pixels;
  ASSERT_TRUE(Decode(cut, &pixels));
  EXPECT_EQ(pixels.Width, kWidth);
  EXPECT_EQ(pixels.Height, kHeight);
  EXPECT_EQ(pixels.Bgr.size(), static_cast<size_t>(kWidth) * kHeight * 3);
}

}  // namespace
}  // namespace forms
