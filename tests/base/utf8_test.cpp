// The one UTF-8 decoder: every edge of the well-formed ranges decodes and
// encodes back to the same bytes; every kind of malformed start is refused
// without moving on; the length counts characters.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tavo3 {
namespace {

TEST(Utf8, EdgesOfEachLengthDecodeAndEncodeBack) {
  struct Case {
    const char* bytes;
    char32_t cp;
  };
  const Case cases[] = {
      {"\x00", U'\0'},
      {"\x7F", U'\x7F'},
      {"\xC2\x80", U'\x80'},
      {"\xDF\xBF", U'\x7FF'},
      {"\xE0\xA0\x80", U'\x800'},
      {"\xED\x9F\xBF", U'\xD7FF'},  // just below the surrogates
      {"\xEE\x80\x80", U'\xE000'},  // just above them
      {"\xEF\xBF\xBF", U'\xFFFF'},
      {"\xF0\x90\x80\x80", U'\x10000'},
      {"\xF4\x8F\xBF\xBF", U'\x10FFFF'},
  };
  for (const Case& c : cases) {
    const std::string bytes = c.cp == 0 ? std::string(1, '\0') : std::string(c.bytes);
    SCOPED_TRACE(static_cast<unsigned long>(c.cp));
    // Followed by another character, which must not be taken in.
    const std::string text = bytes + "x";
    std::size_t i = 0;
    EXPECT_EQ(utf8::decode(text, i), c.cp);
    EXPECT_EQ(i, bytes.size());
    std::string encoded;
    utf8::append(encoded, c.cp);
    EXPECT_EQ(encoded, bytes);
  }
}

TEST(Utf8, MalformedStartsAreRefusedWhereTheyStand) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"stray continuation byte", "\x80"},
      {"last continuation byte", "\xBF"},
      {"overlong two bytes", "\xC0\xAF"},
      {"overlong two bytes, highest", "\xC1\xBF"},
      {"overlong three bytes", "\xE0\x9F\xBF"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
      {"two bytes cut short at the end", "\xC3"},
      {"three bytes cut short at the end", "\xE2\x82"},
      {"four bytes cut short at the end", "\xF0\x9F\x98"},
      {"cut short by a plain character",
       "\xE2\x82"
       "A"},
      {"cut short by a new start", "\xC3\xC3\xA4"},
      {"first surrogate", "\xED\xA0\x80"},
      {"last surrogate", "\xED\xBF\xBF"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
      {"five-byte start", "\xF8\x88\x80\x80\x80"},
      {"never in UTF-8", "\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = "a" + c.bytes;
    std::size_t i = 1;
    EXPECT_FALSE(utf8::decode(text, i).has_value());
    EXPECT_EQ(i, 1u) << "moved past a malformed start";
  }
}

TEST(Utf8, LengthCountsCharactersAndEachStrayByteOnce) {
  EXPECT_EQ(utf8::length(""), 0u);
  EXPECT_EQ(utf8::length("Umsätze zu 19 %"), 15u);
  EXPECT_EQ(utf8::length("5 €, \xF0\x9F\x98\x80"), 6u);
  EXPECT_EQ(utf8::length("a\xC3"
                         "b"),
            3u);  // a lead byte without its continuation still stands
}

}  // namespace
}  // namespace tavo3
