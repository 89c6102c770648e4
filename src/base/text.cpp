// The text rules: trailing blanks, upper case, comparison without case.
#include "base/text.h"

namespace tavo3 {

std::string withoutTrailingBlanks(std::string_view s) {
  // With no character but blanks, or none at all, end is npos and the result is empty; "AB  "
  // gives end 1 and keeps 2 characters.
  const std::size_t end = s.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1));
}

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = upperAscii(c);
  return out;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  // Also keeps b[i] below within its bounds.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  return true;
}

}  // namespace tavo3
