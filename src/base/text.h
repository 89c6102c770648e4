// Small text rules used throughout: blanks cut from the end, ASCII letters
// upper-cased, names compared without regard to case. Written once here so
// that field names, file names and stored texts follow the same rule. Only
// ASCII letters change case: the bytes above 127 are code page 437 and keep
// their value whatever the process's locale.
#pragma once

#include <string>
#include <string_view>

namespace tavo3 {

// `s` without the blanks at its end.
std::string withoutTrailingBlanks(std::string_view s);

constexpr char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string upperAscii(std::string_view s);

// Equal when upper-cased (ASCII letters only).
bool equalNoCase(std::string_view a, std::string_view b);

}  // namespace tavo3
