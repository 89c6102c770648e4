/*
 * Builds expected report rows by padding with blanks.
 */
#include "support/printed_rows.h"

namespace tavo3::test {

std::string layout(std::initializer_list<std::pair<int, std::string>> pieces) {
  std::string row;
  for (const auto& [col, text] : pieces) {
    row.resize(static_cast<std::size_t>(col), ' ');
    row += text;
  }
  return row;
}

std::string amount(std::string_view text) {
  // "12.50" gets 7 blanks in front; text must not exceed 12 bytes, as the difference is unsigned.
  return std::string(12 - text.size(), ' ') + std::string(text);
}

}  // namespace tavo3::test
