// The one way out on failure: hide the splash, show the message, end the host.
#pragma once

#include "messages/fatal_messages.h"

class Splash;

// Hides the splash window, shows the message of the table with its caption
// in an unowned MB_ICONERROR box through the wide message box (so it reads as
// Russian whatever the system's ANSI code page) and, once it is dismissed,
// terminates the process with exit code 1. Allocates and converts nothing
// before the box. Never returns and never unwinds: no destructor, catch
// handler or library notification runs after it.
[[noreturn]] void FailFatal(Splash& splash, FatalMessage message);
