// The six messages a failing start ends with, and the caption of their box:
// the one table that the library shows and the operator's tool reports.
#pragma once

#include <string>

// The six messages, numbered as operators and players know them.
enum class FatalMessage {
  Config = 1,          // the configuration file is missing or damaged
  NoData = 2,          // the manifest has fewer than two lines
  Http = 3,            // the manifest request failed, or its key lines are empty
  StoreDirectory = 4,  // the module store cannot be found, created or read
  UpdateSize = 5,      // an update is needed but the manifest reply declared no size
  ModuleInit = 6,      // the module cannot be written, loaded, has no doHandle or is not signed
};

// One text of the table in each form it is needed in. Every pointer is to
// constant, NUL-terminated data fixed when the library is built (see
// table_text.h): showing a text allocates and converts nothing, so it works
// when memory has run out.
struct MessageTexts {
  const char16_t* utf16;     // what the wide message box shows, on every system
  const char* windows1251;   // the table's stored bytes (their lengths are the table's)
  const char* utf8;          // the same Russian text for consoles and terminals
  const char* english;       // a rendering for support staff; players never see it
};

// The texts of `message`.
const MessageTexts& TextsOf(FatalMessage message);

// The box caption, "Ошибка Brim Stave Системы" (25 characters).
extern const MessageTexts kFatalCaption;

// "message N", as the operator's tool and the README name a message.
std::string MessageLabel(FatalMessage message);
