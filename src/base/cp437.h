// Code page 437: the character set of the screen, the files and the printer.
// Texts inside the program are code page 437 bytes; only the terminal and the
// print spooler speak UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavo3::cp437 {

// The Unicode character a code page 437 byte stands for (graphic form for
// 0x01..0x1F and 0x7F, as a PC screen shows them).
char32_t toUnicode(std::uint8_t byte);
// The byte for a Unicode character, nullopt when code page 437 has none.
std::optional<std::uint8_t> fromUnicode(char32_t ch);

// Whole texts. fromUtf8 gives nullopt when a character has no byte.
std::string toUtf8(std::string_view cp437text);
std::optional<std::string> fromUtf8(std::string_view utf8);

// Convenience for program literals written in UTF-8 source ("Wählen Sie ...").
// Characters without a byte become '?'.
std::string lit(std::string_view utf8);

}  // namespace tavo3::cp437
