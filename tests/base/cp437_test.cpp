// Code page 437: the table, both conversions, rejection of what has no byte.
#include "base/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace tavo3 {
namespace {

// Checks the mapping between code page 437 bytes and Unicode, one character at a time and for
// whole UTF-8 texts. Known pairs pin the table down, and a pass over all 256 byte values shows
// that it can be reversed. The rest sets the two ways in from UTF-8 apart: fromUtf8 gives no value
// for a text it cannot convert, while lit puts a question mark and goes on.
TEST(Cp437, KnownBytes) {
  const std::pair<std::uint8_t, char32_t> cases[] = {
      {0x01, U'☺'}, {0x02, U'☻'}, {0x0F, U'☼'}, {0x10, U'►'}, {0x14, U'¶'},      {0x15, U'§'},
      {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'}, {0x7F, U'⌂'},      {0x80, U'Ç'},
      {0x81, U'ü'}, {0x84, U'ä'}, {0x8E, U'Ä'}, {0x94, U'ö'}, {0x99, U'Ö'},      {0x9A, U'Ü'},
      {0xE1, U'ß'}, {0x9E, U'₧'}, {0xB0, U'░'}, {0xB1, U'▒'}, {0xB2, U'▓'},      {0xB3, U'│'},
      {0xC4, U'─'}, {0xDA, U'┌'}, {0xBF, U'┐'}, {0xC0, U'└'}, {0xD9, U'┘'},      {0xC9, U'╔'},
      {0xCD, U'═'}, {0xBB, U'╗'}, {0xBA, U'║'}, {0xBC, U'╝'}, {0xC8, U'╚'},      {0xD5, U'╒'},
      {0xB8, U'╕'}, {0xBE, U'╛'}, {0xD4, U'╘'}, {0xD6, U'╓'}, {0xB7, U'╖'},      {0xBD, U'╜'},
      {0xD3, U'╙'}, {0xDB, U'█'}, {0xDF, U'▀'}, {0xDC, U'▄'}, {0xE0, U'α'},      {0xE6, U'µ'},
      {0xEA, U'Ω'}, {0xF8, U'°'}, {0xFD, U'²'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (auto [byte, ch] : cases) {
    EXPECT_EQ(cp437::toUnicode(byte), ch) << "byte " << int(byte);
    EXPECT_EQ(cp437::fromUnicode(ch), byte) << "byte " << int(byte);
  }
}

TEST(Cp437, EveryByteRoundTripsThroughUtf8) {
  std::set<char32_t> seen;
  std::string all;
  // An int counter, because a std::uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
    // insert() reports false for a character already seen; two bytes sharing one could not both
    // find their way back.
    EXPECT_TRUE(seen.insert(cp437::toUnicode(static_cast<std::uint8_t>(b))).second)
        << "two bytes share the character of byte " << b;
  }
  auto back = cp437::fromUtf8(cp437::toUtf8(all));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, all);
}

TEST(Cp437, Utf8OfTextsWithUmlauts) {
  EXPECT_EQ(cp437::toUtf8("W\x84hlen"), "Wählen");
  EXPECT_EQ(cp437::fromUtf8("Kassenbuch und Kontoführung"),
            std::string("Kassenbuch und Kontof\x81hrung"));
  // An empty text converts to an empty string, which is a value and not the failure result.
  EXPECT_EQ(cp437::fromUtf8(""), std::string());
  // Control characters keep their bytes in both directions of input.
  EXPECT_EQ(cp437::fromUtf8("a\r\n"), std::string("a\r\n"));
}

TEST(Cp437, FromUtf8RejectsMissingAndMalformed) {
  const char* bad[] = {
      "€",                 // no byte in the code page
      "a\xC3",             // truncated sequence
      "\x80",              // stray continuation byte
      "\xC0\xAF",          // overlong form of "/"
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xFF",              // never valid in UTF-8
  };
  for (const char* s : bad)
    EXPECT_FALSE(cp437::fromUtf8(s).has_value()) << s;
}

TEST(Cp437, LitReplacesWhatHasNoByte) {
  EXPECT_EQ(cp437::lit("Wählen Sie einen Bereich:"), std::string("W\x84hlen Sie einen Bereich:"));
  EXPECT_EQ(cp437::lit("┌─┐"), std::string("\xDA\xC4\xBF"));
  // The three UTF-8 bytes of the euro sign become a single question mark, not three.
  EXPECT_EQ(cp437::lit("5 €"), "5 ?");
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one.
  EXPECT_EQ(cp437::lit("a\x80"
                       "b"),
            "a?b");
}

}  // namespace
}  // namespace tavo3
