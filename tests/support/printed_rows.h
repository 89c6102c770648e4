// Rows of the reports as the tests expect them, on the screen and on paper.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tavo3::test {

// A row laid out from (column, text) pieces, as the report tables give them.
std::string layout(std::initializer_list<std::pair<int, std::string>> pieces);
// An amount as the mask "999999999.99" shows it, right-aligned in 12.
std::string amount(std::string_view text);

}  // namespace tavo3::test
