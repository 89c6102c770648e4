// Change of a booking through the real folders: the record's own fields are
// edited in place and the amounts recomputed.
#include <gtest/gtest.h>

#include <ostream>

#include "app/folders/booking_fixture.h"
#include "base/number.h"

namespace tavo3::test {
namespace {

class Change : public BookingFixture {
 protected:
  // Keys of a change: date, text, amount, selector ("" keeps the field).
  BookingFixture& change(std::string_view date, std::string_view text, std::string_view amount,
                         std::string_view selector) {
    keys("V");
    for (std::string_view typed : {date, text, amount, selector})
      keys(typed).enter();
    return *this;
  }
};

TEST_F(Change, ExpenseChangedToPositiveMovesToTheIncomeFolder) {
  seed("19910301", 1, "MIETE", -100, -93.46, -6.54, 1);
  source().keys("V").snapshot().enter().enter().keys("80.00").enter().enter().snapshot().leave();
  runAUS();
  // The change screen, and the booking still current after it.
  EXPECT_EQ(snapText(0, 11, 49, 1), "┌");
  EXPECT_EQ(snapText(0, 17, 71, 1), "┘");
  EXPECT_EQ(snapText(0, 12, 50, 7), "Kasse 1");
  EXPECT_EQ(snapText(0, 13, 50, 8), "01.03.91");
  EXPECT_EQ(snapText(0, 14, 50, 20), "MIETE               ");
  EXPECT_EQ(snapText(0, 15, 50, 12), "     -100.00");
  EXPECT_EQ(snapText(0, 16, 50, 17), "Mehrwertstatz:  1");
  EXPECT_TRUE(term.marked()[0].cursorVisible());
  EXPECT_EQ(snapText(1, 14, 20, 12), "       80.00");
  EXPECT_FALSE(term.marked()[1].cursorVisible());

  // From now on it is an income booking of Kasse 1.
  source().snapshot().leave();
  runEIN();
  EXPECT_EQ(snapText(2, 14, 20, 12), "       80.00");
  source().snapshot().leave();
  runAUS();
  EXPECT_EQ(snapText(3, 7, 27, 8), "        ");

  const auto rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].brutto, amountField("80.00"));
  EXPECT_EQ(rows[0].netto, amountField("74.77"));
  EXPECT_EQ(rows[0].bmwst, amountField("5.23"));
}

TEST_F(Change, ChangedDateMovesTheBookingInTheDateOrder) {
  seed("19910301", 1, "A", 1, 0.93, 0.07, 1);
  seed("19910305", 1, "B", 1, 0.93, 0.07, 1);
  seed("19910309", 1, "C", 1, 0.93, 0.07, 1);
  source();  // opens on C
  change("030391", "", "", "").snapshot().keys("+").snapshot().keys("+").snapshot();
  leave();
  runEIN();
  EXPECT_EQ(snapText(0, 11, 12, 1), "C");
  EXPECT_EQ(snapText(0, 7, 27, 8), "03.03.91");
  EXPECT_EQ(snapText(1, 11, 12, 1), "B");
  EXPECT_EQ(snapText(2, 11, 12, 1), "A");
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].datum, "19910303");
}

TEST_F(Change, OnTheBlankEndPositionStoresNothing) {
  source();
  change("010391", "text", "100", "2").snapshot().leave();
  runEIN();
  EXPECT_EQ(snapText(0, 7, 27, 8), "        ");
  EXPECT_EQ(snapText(0, 14, 20, 12), "        0.00");
  EXPECT_TRUE(stored().empty());
}

TEST_F(Change, OldBookingsKeepTheirAmountsUntilChanged) {
  seed("19910301", 1, "ALT", 100, 93.46, 6.54, 1);
  seed("19910302", 1, "NEU", 100, 93.46, 6.54, 1);
  sys.rates[0] = Number::integer(16);
  source();  // opens on NEU
  change("", "", "", "").leave();
  runEIN();
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].netto, amountField("93.46"));
  EXPECT_EQ(rows[0].bmwst, amountField("6.54"));
  EXPECT_EQ(rows[1].netto, amountField("86.21"));
  EXPECT_EQ(rows[1].bmwst, amountField("13.79"));
}

TEST_F(Change, TextAndSelectorAreStoredAndTheSelectorIsBounded) {
  seed("19910301", 1, "ALT", 100, 93.46, 6.54, 1);
  sys.rates[2] = Number::integer(20);
  source().keys("V").enter().keys("neu").enter().enter();
  keys("5").enter();  // refused: outside 1..3
  keys("3").enter().leave();
  runEIN();
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "NEU                 ");
  EXPECT_EQ(rows[0].mwst, "3");
  EXPECT_EQ(rows[0].netto, amountField("83.33"));
  EXPECT_EQ(rows[0].bmwst, amountField("16.67"));
}

// No amount typed into a change may end the program: what cannot be stored
// (or whose net or VAT amount cannot) is refused and asked for again.
struct ChangeRefusal {
  const char* name;
  double rate;
  const char* refused;
  // Failure output and test listings name the case, not its bytes.
  friend void PrintTo(const ChangeRefusal& c, std::ostream* os) { *os << c.name; }
};

class ChangeOverflow : public BookingFixture,
                       public ::testing::WithParamInterface<ChangeRefusal> {};

TEST_P(ChangeOverflow, AmountIsAskedForAgain) {
  const ChangeRefusal& c = GetParam();
  seed("19910301", 1, "ALT", 100, 93.46, 6.54, 1);
  sys.rates[0] = Number::computed(c.rate, 1);
  source().keys("V").enter().enter().keys(c.refused).enter().esc();
  keys("50").enter().enter().leave();
  runEIN();
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].brutto, amountField("50.00"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeOverflow,
                         ::testing::Values(ChangeRefusal{"NetAtNegativeRate", -9.9, "999999999.99"},
                                           ChangeRefusal{"NegativeNetAtNegativeRate", -9.9,
                                                         "-99999999.99"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tavo3::test
