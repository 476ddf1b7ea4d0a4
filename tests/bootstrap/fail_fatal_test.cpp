#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bootstrap/fail_fatal.h"
#include "bootstrap/splash.h"
#include "tests/support/test_support.h"

namespace {

#if QSTAVE_DEATH_TESTS

// Says on stderr when it is hidden, so a death test sees the order of the
// hide and the box.
class LoggingSplash final : public Splash {
 public:
  void PaintNow() override { Log("paint"); }
  void SetStatusText(const std::string& text) override { Log(("status:" + text).c_str()); }
  void HideSplash() override { Log("hide"); }
  void RequestClose() override { Log("close"); }

 private:
  static void Log(const char* what) {
    std::fprintf(stderr, "[%s]\n", what);
    std::fflush(stderr);
  }
};

// The POSIX stand-in for the box writes both texts in UTF-8.
std::string BoxOf(FatalMessage message) {
  return std::string(kFatalCaption.utf8) + ": " + TextsOf(message).utf8;
}

TEST(FailFatalDeathTest, HidesThenShowsTheBoxThenExitsWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int m = 1; m <= 6; ++m) {
    const auto message = static_cast<FatalMessage>(m);
    LoggingSplash splash;
    EXPECT_EXIT(FailFatal(splash, message), testing::ExitedWithCode(1),
                "^\\[hide\\]\n" + EscapeRegex(BoxOf(message)) + "\n$")
        << m;
  }
}

TEST(FailFatalDeathTest, DoesNotUnwindThroughCatchHandlersOrDestructors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Loud {
    ~Loud() { std::fputs("destructor ran\n", stderr); }
  };
  LoggingSplash splash;
  EXPECT_EXIT(
      {
        try {
          Loud loud;
          FailFatal(splash, FatalMessage::NoData);
        } catch (...) {
          std::fputs("handler ran\n", stderr);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(1), "^\\[hide\\]\n" + EscapeRegex(BoxOf(FatalMessage::NoData)) + "\n$");
}

#endif  // QSTAVE_DEATH_TESTS

}  // namespace
