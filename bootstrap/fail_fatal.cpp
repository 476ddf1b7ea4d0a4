#include "bootstrap/fail_fatal.h"

#include "bootstrap/splash.h"
#include "os/process.h"

void FailFatal(Splash& splash, FatalMessage message) {
  splash.HideSplash();
  const MessageTexts& text = TextsOf(message);
  os::ShowErrorBox({text.utf16, text.utf8}, {kFatalCaption.utf16, kFatalCaption.utf8});
  os::TerminateSelf(1);
}
