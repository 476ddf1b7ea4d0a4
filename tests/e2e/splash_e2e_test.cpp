// The splash window on a real screen: the real qStave.dll in the test host,
// under Wine on the X display in $DISPLAY.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "forms/form_layout.h"
#include "forms/jpeg_picture.h"
#include "messages/fatal_messages.h"
#include "tests/e2e/e2e_support.h"
#include "tools/scripted_server/scripted_server.h"

namespace {

// Where the splash sits on the screen, and its client size.
constexpr int kSplashLeft = 458;
constexpr int kSplashTop = 374;
constexpr int kSplashWidth = 417;
constexpr int kSplashHeight = 110;

// The status text's area in client coordinates, left out of the picture
// comparison: the initial text is drawn in it.
constexpr int kTextLeft = 12, kTextTop = 4, kTextRight = 340, kTextBottom = 40;

// The test host's window (--host-window) spans (400, 300)-(1000, 600) with a
// white client area, all around where the splash comes up.
constexpr uint8_t kHostRgb[3] = {255, 255, 255};

// ---------------------------------------------------------------------------
// The screen

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// A binary PPM (P6) with 8-bit samples, as ImageMagick writes it. Throws on
// anything else or on a short file.
Screenshot ParsePpm(const std::string& bytes) {
  size_t pos = 0;
  auto token = [&] {
    for (;;) {
      while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
      if (pos < bytes.size() && bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
        continue;
      }
      break;
    }
    const size_t start = pos;
    while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
    return bytes.substr(start, pos - start);
  };
  if (token() != "P6") throw std::runtime_error("not a binary PPM");
  Screenshot shot;
  shot.width = std::stoi(token());
  shot.height = std::stoi(token());
  if (token() != "255") throw std::runtime_error("not 8 bits per sample");
  ++pos;  // the one whitespace byte before the samples
  const size_t size = static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height) * 3;
  if (shot.width <= 0 || shot.height <= 0 || bytes.size() - pos < size) {
    throw std::runtime_error("PPM cut short");
  }
  shot.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                  bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
  return shot;
}

// The whole X screen of $DISPLAY, also left as `path` for a person to look at.
Screenshot TakeScreenshot(const std::string& path) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') throw std::runtime_error("DISPLAY is not set");
  const std::string command = "import -display '" + std::string(display) + "' -window root -depth 8 'ppm:" + path + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return ParsePpm(FileBytes(path));
}

// The splash picture as the window places it: decoded, shrunk to the
// proportional size of its 419 x 114 image area.
const forms::TPixels& PlacedPicture() {
  static const forms::TPixels placed = [] {
    const std::string jpeg = FileBytes(std::string(QSTAVE_SOURCE_DIR) + "/bootstrap/resources/splash.jpg");
    forms::TPixels decoded;
    if (!forms::DecodeJpeg(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), &decoded)) {
      throw std::runtime_error("the splash picture does not decode");
    }
    const forms::TSize size =
        forms::ProportionalSize({decoded.Width, decoded.Height}, {419, 114});
    return forms::ResamplePixels(decoded, size.Width, size.Height);
  }();
  return placed;
}

// The picture's pixel under client position (x, y): the image is drawn from
// client (-2, -1).
Rgb PictureAt(int x, int y) {
  const forms::TPixels& p = PlacedPicture();
  const size_t i = (static_cast<size_t>(y + 1) * static_cast<size_t>(p.Width) + static_cast<size_t>(x + 2)) * 3;
  return {p.Bgr[i + 2], p.Bgr[i + 1], p.Bgr[i]};
}

int Difference(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

bool IsRed(Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }

bool InTextArea(int x, int y) { return x >= kTextLeft && x < kTextRight && y >= kTextTop && y < kTextBottom; }

// What the screen shows of the splash, in client coordinates.
struct SplashPixels {
  long compared = 0;       // outside the text area
  long close = 0;          // of those, within 4 per channel of the picture
  int worst = 0;           // the largest difference among them
  long text_pixels = 0;    // inside the text area
  long text_close = 0;     // of those, showing the picture (the label is transparent)
  long red = 0;            // red pixels inside the text area
  int red_left = 1 << 20;  // and their horizontal extent
  int red_right = -1;
  long picture_red = 0;    // red pixels of the picture itself inside the text area
  long ring = 0;           // the pixels just outside the window
  long ring_host = 0;      // of those, the host window's colour
};

SplashPixels Survey(const Screenshot& shot) {
  SplashPixels s;
  for (int y = 0; y < kSplashHeight; ++y) {
    for (int x = 0; x < kSplashWidth; ++x) {
      const Rgb seen = shot.At(kSplashLeft + x, kSplashTop + y);
      const Rgb want = PictureAt(x, y);
      const int d = Difference(seen, want);
      if (!InTextArea(x, y)) {
        ++s.compared;
        if (d <= 4) ++s.close;
        s.worst = std::max(s.worst, d);
        continue;
      }
      ++s.text_pixels;
      if (d <= 4) ++s.text_close;
      if (IsRed(want)) ++s.picture_red;
      if (IsRed(seen)) {
        ++s.red;
        s.red_left = std::min(s.red_left, x);
        s.red_right = std::max(s.red_right, x);
      }
    }
  }
  const Rgb host{kHostRgb[0], kHostRgb[1], kHostRgb[2]};
  auto ring_pixel = [&](int x, int y) {
    ++s.ring;
    if (Difference(shot.At(kSplashLeft + x, kSplashTop + y), host) <= 4) ++s.ring_host;
  };
  for (int x = -1; x <= kSplashWidth; ++x) {
    ring_pixel(x, -1);
    ring_pixel(x, kSplashHeight);
  }
  for (int y = 0; y < kSplashHeight; ++y) {
    ring_pixel(-1, y);
    ring_pixel(kSplashWidth, y);
  }
  return s;
}

// Style bits of the window as the test host read them.
constexpr unsigned long kPopup = 0x80000000UL, kCaption = 0x00C00000UL, kThickFrame = 0x00040000UL,
                        kSysMenu = 0x00080000UL, kMinMaxBoxes = 0x00030000UL, kChild = 0x40000000UL;
constexpr unsigned long kExTopmost = 0x8UL, kExFrames = 0x1UL | 0x100UL | 0x200UL | 0x20000UL,
                        kExToolWindow = 0x80UL;

// The splash's state in a report line, checked against the design: at its
// place, borderless, topmost, unowned.
void ExpectSplashWindowDesign(const std::string* line) {
  ASSERT_NE(line, nullptr);
  SCOPED_TRACE(*line);
  EXPECT_EQ(Field(line, "splash-exists"), "1");
  EXPECT_EQ(Field(line, "splash-rect"), "458,374,417,110");
  const unsigned long style = std::stoul(Field(line, "splash-style"), nullptr, 16);
  const unsigned long exstyle = std::stoul(Field(line, "splash-exstyle"), nullptr, 16);
  EXPECT_EQ(style & kPopup, kPopup);
  EXPECT_EQ(style & (kCaption | kThickFrame | kSysMenu | kMinMaxBoxes | kChild), 0u);
  EXPECT_EQ(exstyle & kExTopmost, kExTopmost);
  EXPECT_EQ(exstyle & (kExFrames | kExToolWindow), 0u) << "no edge, and listed as a normal window";
  EXPECT_EQ(Field(line, "splash-owner"), "0x0");
}

// ---------------------------------------------------------------------------
// Under Wine

// The whole successful start seen from the host and the screen: a host window
// under the splash, a module update (so both later status texts were set), a
// screenshot while doHandle waits, and a dispatch after the load.
TEST(SplashE2E, StaysOnScreenAsDesignedWhileDoHandleRunsThenGoesAway) {
  const std::string recorder = TestModuleBytes("recorder.dll");
  ScriptedServer server({Reply(OkReply("5\r\n" + UpperMd5Hex(recorder) + "\r\npayload\r\n")), Reply(OkReply(recorder))},
                        UpdatePort());
  ASSERT_TRUE(server.listening());
  HostOptions options;
  options.files["qs_sys.ini"] = ConfigFor("player");
  options.files[kModuleStore] = TestModuleBytes("nohandle.dll");
  options.args = {"--host-window", "--dispatch"};
  Screenshot shot;
  std::string shot_error = "doHandle was never reached";
  std::string shot_path;
  bool load_returned_during_doHandle = true;
  options.while_module_waits = [&](const std::string& folder) {
    // The host's load is still in progress while doHandle runs.
    load_returned_during_doHandle =
        FileBytes(folder + "/report.txt").find("load 1") != std::string::npos;
    shot_path = folder + "/shot.ppm";
    try {
      shot = TakeScreenshot(shot_path);
      shot_error.clear();
    } catch (const std::exception& e) {
      shot_error = e.what();
    }
  };
  const HostRun run = RunHost(options);
  ASSERT_FALSE(run.timed_out) << run.folder;
  EXPECT_EQ(run.exit_code, 0) << run.folder;
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_FALSE(load_returned_during_doHandle) << "the load returned before doHandle did";
  EXPECT_EQ(server.connections(), 2) << "the manifest, then the module";
  EXPECT_TRUE(FileBytes(run.folder + "/" + kModuleStore) == recorder) << "the module was updated";

  // While doHandle ran.
  const auto calls = LinesOf(run.module_log);
  ASSERT_EQ(calls.size(), 1u) << run.module_log;
  EXPECT_NE(calls[0].find(" splash_visible=1 "), std::string::npos) << calls[0];
  EXPECT_NE(calls[0].find(" others_enabled=0 "), std::string::npos) << "the host window is disabled; " << calls[0];

  ASSERT_EQ(shot_error, "");
  ASSERT_GE(shot.width, kSplashLeft + kSplashWidth + 1);
  ASSERT_GE(shot.height, kSplashTop + kSplashHeight + 1);
  const SplashPixels s = Survey(shot);
  SCOPED_TRACE("screenshot " + shot_path);
  // The picture fills the window edge to edge: no frame, no background.
  EXPECT_GE(s.close * 1000, s.compared * 999) << s.close << " of " << s.compared << " match; worst " << s.worst;
  // Exactly 417 x 110 at (458, 374), above the host window, which shows
  // right around it.
  EXPECT_EQ(s.ring_host, s.ring);
  // The initial text, red, over the picture. "Loading...." and "Upgrade
  // files.." are far shorter: had either been painted, nothing red would
  // reach past x = 250.
  EXPECT_EQ(s.picture_red, 0) << "the picture itself has no red in the text area";
  EXPECT_GE(s.red_left, 16);
  EXPECT_LE(s.red_left, 24);
  EXPECT_GT(s.red_right, 250);
  EXPECT_LT(s.red_right, kTextRight);
  // Only the letters are drawn: the picture shows around them.
  EXPECT_GE(s.text_close * 100, s.text_pixels * 75) << s.text_close << " of " << s.text_pixels;

  // After the load returned: the same window, hidden but still there, the
  // host window enabled again; the host's dispatch destroys it.
  const std::string* loaded = run.Line("load 1 returned");
  ExpectSplashWindowDesign(loaded);
  EXPECT_EQ(Field(loaded, "splash-visible"), "0");
  EXPECT_TRUE(run.Has("host-window enabled=1"));
  EXPECT_EQ(Field(run.Line("dispatched"), "splash-exists"), "0");
}

// The status text's red letters, a pixel each, in the text area.
std::vector<bool> RedLetters(const Screenshot& shot) {
  std::vector<bool> red;
  for (int y = kTextTop; y < kTextBottom; ++y) {
    for (int x = kTextLeft; x < kTextRight; ++x) red.push_back(IsRed(shot.At(kSplashLeft + x, kSplashTop + y)));
  }
  return red;
}

// The status text is Windows-1251 bytes drawn with a Russian character set,
// so its Cyrillic word reads the same whatever the ANSI code page: the letters
// on the screen under an English system's code page (1252) are exactly those
// under a Russian one's (1251), where the bytes are Cyrillic in any font. Had
// the bytes been taken as code page 1252, "бляяяя" would show as "áëÿÿÿÿ".
TEST(SplashE2E, StatusTextShowsTheSameCyrillicUnderCodePages1252And1251) {
  const std::string recorder = TestModuleBytes("recorder.dll");
  std::vector<bool> letters[2];
  const int code_pages[2] = {1252, 1251};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("code page " + std::to_string(code_pages[i]));
    ScriptedServer server({Reply(OkReply("5\r\n" + UpperMd5Hex(recorder) + "\r\n"))}, UpdatePort());
    ASSERT_TRUE(server.listening());
    HostOptions options = UpToDateGameFolder(recorder);
    options.code_page = code_pages[i];
    Screenshot shot;
    std::string shot_error = "doHandle was never reached";
    options.while_module_waits = [&](const std::string& folder) {
      try {
        shot = TakeScreenshot(folder + "/shot.ppm");
        shot_error.clear();
      } catch (const std::exception& e) {
        shot_error = e.what();
      }
    };
    const HostRun run = RunHost(options);
    ExpectStarted(run);
    ASSERT_EQ(shot_error, "");
    ASSERT_GE(shot.width, kSplashLeft + kSplashWidth + 1);
    ASSERT_GE(shot.height, kSplashTop + kSplashHeight + 1);
    const SplashPixels s = Survey(shot);
    SCOPED_TRACE("screenshot " + run.folder + "/shot.ppm");
    EXPECT_GE(s.red_left, 16);
    EXPECT_LE(s.red_left, 24);
    EXPECT_GT(s.red_right, 250);
    EXPECT_LT(s.red_right, kTextRight);
    letters[i] = RedLetters(shot);
  }
  ASSERT_EQ(letters[0].size(), letters[1].size());
  long differ = 0, red = 0;
  for (size_t p = 0; p < letters[0].size(); ++p) {
    if (letters[0][p] != letters[1][p]) ++differ;
    if (letters[1][p]) ++red;
  }
  EXPECT_GT(red, 500) << "the text is drawn";
  EXPECT_EQ(differ, 0) << "of " << red << " red pixels under code page 1251";
}

TEST(SplashE2E, FailureHidesTheSplashBeforeAnUnownedBoxOverAHostWindow) {
  HostOptions options;  // no qs_sys.ini
  options.args = {"--host-window"};
  const HostRun run = RunHost(options);
  ExpectFatalEnd(run, FatalMessage::Config);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_TRUE(run.boxes[0].splash_exists) << "hidden, not destroyed";
  EXPECT_TRUE(run.Has("host-window created enabled=1"));
}

}  // namespace
