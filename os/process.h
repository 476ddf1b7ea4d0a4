// The end of the process on the fatal path, and the box shown before it.
#pragma once

namespace os {

// A text of the fatal box in the form each system shows: UTF-16 for Windows'
// wide message box, UTF-8 for a POSIX terminal. Both are NUL-terminated and
// say the same; showing one converts nothing.
struct BoxText {
  const char16_t* utf16;
  const char* utf8;
};

// Shows a message box with no owner window, the error icon and one OK button
// (MB_ICONERROR and nothing else) through the wide API, so the text reads the
// same whatever the system's ANSI code page is. Returns when the user
// dismisses the box. POSIX: writes "caption: text" in UTF-8 to stderr.
void ShowErrorBox(const BoxText& text, const BoxText& caption);

// Ends the whole process at once with `exit_code`: no unwinding, no clean-up,
// no library notifications (TerminateProcess on GetCurrentProcess(); POSIX _exit).
[[noreturn]] void TerminateSelf(unsigned exit_code);

}  // namespace os
