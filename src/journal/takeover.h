// The takeover of books into a journal: one uebernahme entry per record,
// line for line what toLine writes, but made on several cores and written
// by a thread of its own, so a first start of a million bookings takes
// about a second rather than several.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavo3 {
class Table;
}

namespace tavo3::journal {

// The number and pruefwert of the last line of a chain.
struct ChainEnd {
  std::uint64_t number = 0;
  std::string hash;
};

// Writes the takeover entries of records `from` to the last of `table`,
// each with the time `zeit`, chained on from `chain`, which is left at the
// last line. The lines reach `write` in order, in blocks of whole lines
// (tens of KB), from a thread of the takeover's own. An
// exception from `write` ends the takeover there (every thread joined) and
// passes on.
void writeTakeovers(const Table& table, std::uint32_t from, const std::string& zeit,
                    ChainEnd& chain, const std::function<void(std::string_view)>& write);

}  // namespace tavo3::journal
