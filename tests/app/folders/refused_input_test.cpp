// A refused input never stays in a booking: an impossible date or a selector
// outside 1..3, refused and then left with Esc, goes back to the value the
// field held before the entry (a change: the booking's own; a new entry: the
// start value the input showed).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/folders/booking_fixture.h"

namespace tavo3::test {
namespace {

struct RefusedCase {
  const char* name;
  bool change;       // V on the seeded booking; else N
  const char* keys;  // after V or N; "\r" Enter, "\x1b" Esc
  // The booking after the command (a new entry: the one appended).
  const char* datum;
  const char* brutto;
  const char* netto;
  const char* bmwst;
  const char* mwst;
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedThenEsc : public BookingFixture, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedThenEsc, LeavesNoRefusedValueInTheBooking) {
  const RefusedCase& c = GetParam();
  // Before: 01.03.91, 100.00 at selector 1 (KM1 = 7): 93.46 + 6.54.
  seed("19910301", 1, "ALT", 100, 93.46, 6.54, 1);
  source().keys(c.change ? "V" : "N").keys(c.keys).leave();
  runEIN();
  const auto rows = stored();
  ASSERT_EQ(rows.size(), c.change ? 1u : 2u);
  const StoredBooking& b = rows.back();
  EXPECT_EQ(b.datum, c.datum);
  EXPECT_EQ(b.brutto, amountField(c.brutto));
  EXPECT_EQ(b.netto, amountField(c.netto));
  EXPECT_EQ(b.bmwst, amountField(c.bmwst));
  EXPECT_EQ(b.mwst, c.mwst);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedThenEsc,
                         ::testing::Values(
                             // Selector 5 in a change, refused, Esc: selector 1 as before (was
                             // stored as 5, with the net amount kept and the VAT amount beside it).
                             RefusedCase{"ChangeSelectorFive", true, "\r\r\r5\r\x1b", "19910301",
                                         "100.00", "93.46", "6.54", "1"},
                             // With a changed amount: the amount stays changed, the selector goes
                             // back, and the amounts follow selector 1 (was 80.00 / 93.46 / -13.46
                             // at the non-existent rate 5).
                             RefusedCase{"ChangeAmountThenSelectorFive", true, "\r\r80\r5\r\x1b",
                                         "19910301", "80.00", "74.77", "5.23", "1"},
                             // An impossible date in a change: the booking's own date (was blank).
                             RefusedCase{"ChangeImpossibleDate", true, "310291\r\x1b", "19910301",
                                         "100.00", "93.46", "6.54", "1"},
                             // An impossible date in a new entry: today's date, which the input
                             // showed (was blank); the rest of the entry goes on as usual.
                             RefusedCase{"NewEntryImpossibleDate", false, "310291\r\x1b\r10\r2\r",
                                         "20261222", "10.00", "8.77", "1.23", "2"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tavo3::test
