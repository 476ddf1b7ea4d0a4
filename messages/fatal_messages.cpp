#include "messages/fatal_messages.h"

#include "messages/table_text.h"

namespace {

using messages::CharacterCount;
using messages::EncodeTableText;

// The texts exactly as shipped: message 3 holds CR LF (two lines in the box),
// message 5 starts in lower case with two blanks after its first word, and
// message 2 keeps its spelling. The source and the compiler's narrow strings
// are UTF-8 (GCC's and Clang's default); under any other execution character
// set these bytes would not decode as UTF-8 and the table would not compile.
constexpr char kCaptionUtf8[] = "Ошибка Brim Stave Системы";
constexpr char kConfigUtf8[] = "Отсутствует или поврежден файл конфигурации.";
constexpr char kNoDataUtf8[] = "Нехватает данных для загрузки.";
constexpr char kHttpUtf8[] =
    "У вас запрещен доступ для приложения l2.exe к интернету по протоколу HTTP.\r\n"
    "Рекомендуем отключить Фаерволл.";
constexpr char kStoreDirectoryUtf8[] = "Ошибка загрузки Brimstave файла.";
constexpr char kUpdateSizeUtf8[] = "ошибка  обновления файла защиты.";
constexpr char kModuleInitUtf8[] = "Ошибка инициализации файла защиты.";

constexpr auto kCaption = EncodeTableText<CharacterCount(kCaptionUtf8)>(kCaptionUtf8);
constexpr auto kConfig = EncodeTableText<CharacterCount(kConfigUtf8)>(kConfigUtf8);
constexpr auto kNoData = EncodeTableText<CharacterCount(kNoDataUtf8)>(kNoDataUtf8);
constexpr auto kHttp = EncodeTableText<CharacterCount(kHttpUtf8)>(kHttpUtf8);
constexpr auto kStoreDirectory =
    EncodeTableText<CharacterCount(kStoreDirectoryUtf8)>(kStoreDirectoryUtf8);
constexpr auto kUpdateSize = EncodeTableText<CharacterCount(kUpdateSizeUtf8)>(kUpdateSizeUtf8);
constexpr auto kModuleInit = EncodeTableText<CharacterCount(kModuleInitUtf8)>(kModuleInitUtf8);

constexpr MessageTexts kTexts[] = {
    {kConfig.utf16, kConfig.windows1251, kConfigUtf8,
     "The configuration file is missing or damaged."},
    {kNoData.utf16, kNoData.windows1251, kNoDataUtf8, "Not enough data to load."},
    {kHttp.utf16, kHttp.windows1251, kHttpUtf8,
     "The application l2.exe is denied access to the Internet over HTTP.\r\n"
     "We recommend turning off the firewall."},
    {kStoreDirectory.utf16, kStoreDirectory.windows1251, kStoreDirectoryUtf8,
     "Error loading the Brimstave file."},
    {kUpdateSize.utf16, kUpdateSize.windows1251, kUpdateSizeUtf8,
     "Error updating the protection file."},
    {kModuleInit.utf16, kModuleInit.windows1251, kModuleInitUtf8,
     "Error initialising the protection file."},
};

}  // namespace

const MessageTexts kFatalCaption = {kCaption.utf16, kCaption.windows1251, kCaptionUtf8,
                                    "Brim Stave System error"};

const MessageTexts& TextsOf(FatalMessage message) { return kTexts[static_cast<int>(message) - 1]; }

std::string MessageLabel(FatalMessage message) {
  return "message " + std::to_string(static_cast<int>(message));
}
