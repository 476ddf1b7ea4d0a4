// The message table: its texts in every form agree with each other and with
// the bytes shipped, and which outcome ends with which message.
#include "messages/fatal_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "messages/stage_messages.h"
#include "messages/table_text.h"

#if QSTAVE_HAVE_ICONV
#include <iconv.h>
#endif

namespace {

std::u16string Utf16(const char16_t* text) { return text; }

// The caption and the six messages as Windows-1251 bytes, written out by hand
// when they were first shipped: the reference the derived forms must meet.
const struct {
  const MessageTexts* texts;
  size_t length;  // bytes, as the table states them
  const char* bytes;
} kShipped[] = {
    {&kFatalCaption, 25, "\xCE\xF8\xE8\xE1\xEA\xE0 Brim Stave \xD1\xE8\xF1\xF2\xE5\xEC\xFB"},
    {&TextsOf(FatalMessage::Config), 44,
     "\xCE\xF2\xF1\xF3\xF2\xF1\xF2\xE2\xF3\xE5\xF2 \xE8\xEB\xE8 \xEF\xEE\xE2\xF0\xE5\xE6\xE4\xE5\xED "
     "\xF4\xE0\xE9\xEB \xEA\xEE\xED\xF4\xE8\xE3\xF3\xF0\xE0\xF6\xE8\xE8."},
    {&TextsOf(FatalMessage::NoData), 30,
     "\xCD\xE5\xF5\xE2\xE0\xF2\xE0\xE5\xF2 \xE4\xE0\xED\xED\xFB\xF5 \xE4\xEB\xFF "
     "\xE7\xE0\xE3\xF0\xF3\xE7\xEA\xE8."},
    {&TextsOf(FatalMessage::Http), 107,
     "\xD3 \xE2\xE0\xF1 \xE7\xE0\xEF\xF0\xE5\xF9\xE5\xED \xE4\xEE\xF1\xF2\xF3\xEF \xE4\xEB\xFF "
     "\xEF\xF0\xE8\xEB\xEE\xE6\xE5\xED\xE8\xFF l2.exe \xEA \xE8\xED\xF2\xE5\xF0\xED\xE5\xF2\xF3 "
     "\xEF\xEE \xEF\xF0\xEE\xF2\xEE\xEA\xEE\xEB\xF3 HTTP.\r\n"
     "\xD0\xE5\xEA\xEE\xEC\xE5\xED\xE4\xF3\xE5\xEC \xEE\xF2\xEA\xEB\xFE\xF7\xE8\xF2\xFC "
     "\xD4\xE0\xE5\xF0\xE2\xEE\xEB\xEB."},
    {&TextsOf(FatalMessage::StoreDirectory), 32,
     "\xCE\xF8\xE8\xE1\xEA\xE0 \xE7\xE0\xE3\xF0\xF3\xE7\xEA\xE8 Brimstave \xF4\xE0\xE9\xEB\xE0."},
    {&TextsOf(FatalMessage::UpdateSize), 32,
     "\xEE\xF8\xE8\xE1\xEA\xE0  \xEE\xE1\xED\xEE\xE2\xEB\xE5\xED\xE8\xFF \xF4\xE0\xE9\xEB\xE0 "
     "\xE7\xE0\xF9\xE8\xF2\xFB."},
    {&TextsOf(FatalMessage::ModuleInit), 34,
     "\xCE\xF8\xE8\xE1\xEA\xE0 \xE8\xED\xE8\xF6\xE8\xE0\xEB\xE8\xE7\xE0\xF6\xE8\xE8 \xF4\xE0\xE9\xEB\xE0 "
     "\xE7\xE0\xF9\xE8\xF2\xFB."},
};

TEST(MessageTable, Windows1251FormIsTheShippedBytesAndUtf16HasOneUnitPerByte) {
  for (const auto& c : kShipped) {
    SCOPED_TRACE(c.texts->english);
    EXPECT_EQ(std::strlen(c.texts->windows1251), c.length);
    EXPECT_STREQ(c.texts->windows1251, c.bytes);
    const std::u16string wide = Utf16(c.texts->utf16);
    ASSERT_EQ(wide.size(), c.length);
    // ASCII stays itself in every form (blanks, "l2.exe", "HTTP.", CR LF).
    for (size_t i = 0; i < c.length; ++i) {
      const auto byte = static_cast<unsigned char>(c.bytes[i]);
      if (byte < 0x80) EXPECT_EQ(wide[i], byte) << i;
      else EXPECT_GE(wide[i], 0x0400) << i;  // every other character is Cyrillic
    }
    EXPECT_NE(std::string(c.texts->english), "");
  }
  const std::u16string http = Utf16(TextsOf(FatalMessage::Http).utf16);
  EXPECT_EQ(http.substr(74, 2), u"\r\n") << "message 3 shows on two lines";
  EXPECT_EQ(Utf16(TextsOf(FatalMessage::UpdateSize).utf16).substr(0, 8), u"ошибка  ");
  EXPECT_EQ(Utf16(kFatalCaption.utf16), u"Ошибка Brim Stave Системы");
}

TEST(MessageTable, NumbersAndLabels) {
  EXPECT_EQ(MessageLabel(FatalMessage::Config), "message 1");
  EXPECT_EQ(MessageLabel(FatalMessage::ModuleInit), "message 6");
  EXPECT_STREQ(TextsOf(FatalMessage::Http).english,
               "The application l2.exe is denied access to the Internet over HTTP.\r\n"
               "We recommend turning off the firewall.");
}

TEST(MessageFor, EveryStageOutcomeAndEveryCatchAll) {
  using M = FatalMessage;
  const std::optional<M> none;
  EXPECT_EQ(MessageFor(ManifestOutcome::kOk), none);
  EXPECT_EQ(MessageFor(ManifestOutcome::kNotOk), M::Http);
  EXPECT_EQ(MessageFor(ManifestOutcome::kTooFewLines), M::NoData);
  EXPECT_EQ(MessageFor(ManifestOutcome::kEmptyKeyLine), M::Http);
  EXPECT_EQ(MessageFor(StoreOutcome::kUpToDate), none);
  EXPECT_EQ(MessageFor(StoreOutcome::kNeedsUpdate), none);
  EXPECT_EQ(MessageFor(StoreOutcome::kNoDirectory), M::StoreDirectory);
  EXPECT_EQ(MessageFor(StoreOutcome::kNotSigned), M::ModuleInit);
  EXPECT_EQ(MessageFor(UpdateOutcome::kDownloaded), none);
  EXPECT_EQ(MessageFor(UpdateOutcome::kNoDeclaredSize), M::UpdateSize);
  EXPECT_EQ(MessageFor(UpdateOutcome::kNotSigned), M::ModuleInit);
  EXPECT_EQ(MessageFor(HandoffOutcome::kLoaded), none);
  EXPECT_EQ(MessageFor(HandoffOutcome::kNotLoadable), M::ModuleInit);
  EXPECT_EQ(MessageFor(HandoffOutcome::kNoEntryPoint), M::ModuleInit);
  EXPECT_EQ(MessageFor(SignatureCheck::kValid), none);
  EXPECT_EQ(MessageFor(SignatureCheck::kMissing), M::ModuleInit);
  EXPECT_EQ(MessageFor(SignatureCheck::kWrong), M::ModuleInit);
  EXPECT_EQ(MessageFor(SignatureCheck::kFormerFormat), M::ModuleInit);
  EXPECT_EQ(MessageFor(SignatureCheck::kOtherManifest), M::ModuleInit);
  EXPECT_EQ(MessageFor(SignatureCheck::kOlder), M::ModuleInit);

  EXPECT_EQ(kConfigurationStageMessage, M::Config);
  EXPECT_EQ(kManifestStageMessage, M::Http);
  EXPECT_EQ(kDigestCheckMessage, M::StoreDirectory);
  EXPECT_EQ(kUpdateStageMessage, M::ModuleInit);
  EXPECT_EQ(kHandoffStageMessage, M::ModuleInit);
  EXPECT_EQ(kNoModuleKeyMessage, M::ModuleInit);
}

// The build-time decoder refuses what is not UTF-8; in a constant expression
// that is a compile error, at run time the throw shows it.
TEST(TableText, DecoderTakesWellFormedUtf8Only) {
  const struct {
    const char* bytes;
    char32_t first;  // 0: refused
  } cases[] = {
      {"A", U'A'},
      {"\xD0\xAF", U'Я'},
      {"\xE2\x80\x94", U'—'},
      {"\xF0\x9F\x98\x80", U'\U0001F600'},
      {"\x80", 0},              // a continuation byte first
      {"\xC1\xBF", 0},          // overlong two bytes
      {"\xE0\x9F\xBF", 0},      // overlong three bytes
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xD0", 0},              // cut short
      {"\xD0" "A", 0},          // a missing continuation byte
      {"\xE2\x80", 0},
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    const size_t size = std::strlen(c.bytes);
    if (c.first == 0) {
      EXPECT_THROW(messages::NextCharacter(c.bytes, size, &pos), std::logic_error) << c.bytes;
    } else {
      EXPECT_EQ(messages::NextCharacter(c.bytes, size, &pos), c.first) << c.bytes;
      EXPECT_EQ(pos, size);
    }
  }
  // A character the code page lacks is refused with the text.
  EXPECT_THROW((messages::EncodeTableText<1>("\xE2\x82\xB4")), std::logic_error);  // "₴"
  EXPECT_EQ(messages::Windows1251ByteOf(U'\u20B4'), -1);
  EXPECT_EQ(messages::Windows1251ByteOf(U'ё'), 0xB8);
}

#if QSTAVE_HAVE_ICONV

// `bytes` converted by the C library's iconv; false when it refuses them.
bool Iconv(const char* from, const char* to, const std::string& bytes, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no iconv for ") + from);
  std::string in = bytes;
  out->assign(bytes.size() * 4 + 16, '\0');
  char* in_at = in.data();
  size_t in_left = in.size();
  char* out_at = out->data();
  size_t out_left = out->size();
  const size_t done = iconv(cd, &in_at, &in_left, &out_at, &out_left);
  iconv_close(cd);
  out->resize(out->size() - out_left);
  return done != static_cast<size_t>(-1) && in_left == 0;
}

std::string Utf16LeBytes(const std::u16string& text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// glibc's converters are the independent reference: its Windows-1251 decode
// of the stored bytes, and its UTF-8 decode of the source text, both give the
// UTF-16 the box shows.
TEST(MessageTable, EveryFormAgreesWithTheCLibrarysConversions) {
  for (const auto& c : kShipped) {
    SCOPED_TRACE(c.texts->english);
    const std::string wide = Utf16LeBytes(c.texts->utf16);
    std::string from_1251, from_utf8;
    ASSERT_TRUE(Iconv("CP1251", "UTF-16LE", c.texts->windows1251, &from_1251));
    ASSERT_TRUE(Iconv("UTF-8", "UTF-16LE", c.texts->utf8, &from_utf8));
    EXPECT_EQ(from_1251, wide);
    EXPECT_EQ(from_utf8, wide);
  }
}

// The build-time encoder's code page, every character of the BMP against
// glibc's CP1251 encoder.
TEST(TableText, Windows1251EncoderAgreesWithTheCLibraryOnTheWholeBmp) {
  iconv_t cd = iconv_open("CP1251", "UTF-32LE");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int mismatches = 0;
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8), 0, 0};
    char out[8];
    char* in_at = in;
    char* out_at = out;
    size_t in_left = sizeof in, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool converted = iconv(cd, &in_at, &in_left, &out_at, &out_left) != static_cast<size_t>(-1);
    const int expected = converted && out_at - out == 1 ? static_cast<unsigned char>(out[0]) : -1;
    const int ours = messages::Windows1251ByteOf(static_cast<char32_t>(c));
    if (ours != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "U+" << std::hex << c << ": ours " << ours << ", iconv " << expected;
    }
  }
  iconv_close(cd);
  EXPECT_EQ(mismatches, 0);
}

#endif  // QSTAVE_HAVE_ICONV

}  // namespace
