// New entry through the real folders: keys in, EA.DBF bytes out.
#include <gtest/gtest.h>

#include <ostream>

#include "app/folders/booking_fixture.h"
#include "base/number.h"

namespace tavo3::test {
namespace {

struct AmountCase {
  const char* name;
  bool expense;
  const char* typed;
  double rate;  // put into KM1; the selector typed is 1
  const char* brutto;
  const char* netto;
  const char* bmwst;
  // Failure output and test listings name the case, not its bytes.
  friend void PrintTo(const AmountCase& c, std::ostream* os) { *os << c.name; }
};

class NewEntryAmounts : public BookingFixture, public ::testing::WithParamInterface<AmountCase> {};

TEST_P(NewEntryAmounts, StoresGrossNetAndVatAsTheFieldTexts) {
  const AmountCase& c = GetParam();
  sys.rates[0] = Number::integer(c.rate);
  // The expense chooser's first type asks for a text; INTERN does not.
  source().newBooking("010391", c.expense ? "I" : "", c.typed, "1").leave();
  c.expense ? runAUS() : runEIN();

  const auto rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].datum, "19910301");
  EXPECT_EQ(rows[0].quelle, "1");
  EXPECT_EQ(rows[0].brutto, amountField(c.brutto));
  EXPECT_EQ(rows[0].netto, amountField(c.netto));
  EXPECT_EQ(rows[0].bmwst, amountField(c.bmwst));
  EXPECT_EQ(rows[0].mwst, "1");
  EXPECT_FALSE(rows[0].deleted);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedValues, NewEntryAmounts,
    ::testing::Values(
        AmountCase{"Income100At7", false, "100.00", 7, "100.00", "93.46", "6.54"},
        AmountCase{"Income100At14", false, "100.00", 14, "100.00", "87.72", "12.28"},
        AmountCase{"Income100At0", false, "100.00", 0, "100.00", "100.00", "0.00"},
        AmountCase{"OneCentAt7", false, "0.01", 7, "0.01", "0.01", "0.00"},
        // 1.675 in 16 digits: the 5 raises it although the double is below.
        AmountCase{"Income201At20", false, "2.01", 20, "2.01", "1.68", "0.33"},
        // 0.475 by the divisor first; 57 / 120 would give 0.47.
        AmountCase{"DivisorFirst", false, "0.57", 20, "0.57", "0.48", "0.09"},
        AmountCase{"Income114At14", false, "114.00", 14, "114.00", "100.00", "14.00"},
        AmountCase{"NegativeIncomeAt7", false, "-50.00", 7, "-50.00", "-46.73", "-3.27"},
        AmountCase{"ExpenseTypedPositive", true, "100.00", 14, "-100.00", "-87.72", "-12.28"},
        AmountCase{"ExpenseTypedNegative", true, "-100.00", 14, "-100.00", "-87.72", "-12.28"},
        AmountCase{"Expense114At14", true, "114", 14, "-114.00", "-100.00", "-14.00"},
        AmountCase{"ExpenseZero", true, "0", 7, "0.00", "0.00", "0.00"},
        // A negative rate makes the VAT amount the other sign of the net
        // amount; an expense keeps gross = net + VAT, typed either way.
        AmountCase{"IncomeAtNegativeRate", false, "1.00", -5.5, "1.00", "1.06", "-0.06"},
        AmountCase{"ExpenseAtNegativeRate", true, "1.00", -5.5, "-1.00", "-1.06", "0.06"},
        AmountCase{"NegativeExpenseAtNegativeRate", true, "-1.00", -5.5, "-1.00", "-1.06", "0.06"},
        AmountCase{"LargestIncome", false, "999999999.99", 14, "999999999.99", "877192982.45",
                   "122807017.54"},
        AmountCase{"LargestExpense", true, "99999999.99", 7, "-99999999.99", "-93457943.92",
                   "-6542056.07"}),
    [](const auto& p) { return std::string(p.param.name); });

// Which folder shows a new booking depends on the stored sign alone.
struct DirectionCase {
  const char* name;
  bool bookedAsExpense;
  const char* typed;
  bool showsInIncome;
  // Failure output and test listings name the case, not its bytes.
  friend void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.name; }
};

class NewEntryDirection : public BookingFixture,
                          public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(NewEntryDirection, BookingAppearsInTheFolderOfItsSign) {
  const DirectionCase& c = GetParam();
  source().newBooking("010391", c.bookedAsExpense ? "I" : "", c.typed, "1").leave();
  c.bookedAsExpense ? runAUS() : runEIN();

  // Open both folders on source 1 and look at what each shows first.
  source().snapshot().leave();
  runEIN();
  source().snapshot().leave();
  runAUS();
  const std::string inIncome = snapText(0, 7, 27, 8);
  const std::string inExpense = snapText(1, 7, 27, 8);
  EXPECT_EQ(inIncome, c.showsInIncome ? "01.03.91" : "        ");
  EXPECT_EQ(inExpense, c.showsInIncome ? "        " : "01.03.91");
}

INSTANTIATE_TEST_SUITE_P(Folders, NewEntryDirection,
                         ::testing::Values(DirectionCase{"ZeroExpense", true, "0", true},
                                           DirectionCase{"NegativeIncome", false, "-50.00", false},
                                           DirectionCase{"PlainExpense", true, "12.50", false},
                                           DirectionCase{"PlainIncome", false, "12.50", true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(BookingFixture, SelectorOutsideOneToThreeIsStoredAsOne) {
  for (const char* selector : {"0", "5"}) {
    source().newBooking("010391", "", "100.00", selector);
  }
  leave();
  runEIN();
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) {
    EXPECT_EQ(r.mwst, "1");
    EXPECT_EQ(r.netto, amountField("93.46"));  // by KM1 = 7
  }
}

TEST_F(BookingFixture, EscEverywhereStillAppendsTodaysBlankBooking) {
  // Esc in the date, in the chooser and in the amount: nothing cancels.
  source().keys("N").esc().esc().esc().leave();
  runEIN();
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].datum, "20261222");
  EXPECT_EQ(rows[0].text, std::string(20, ' '));
  EXPECT_EQ(rows[0].brutto, amountField("0.00"));
  EXPECT_EQ(rows[0].netto, amountField("0.00"));
  EXPECT_EQ(rows[0].bmwst, amountField("0.00"));
  EXPECT_EQ(rows[0].mwst, "1");
}

TEST_F(BookingFixture, NewEntryScreenAndTheBookingShownAfterIt) {
  // Snapshots: 0 at the date input, 1 at the amount input (after the
  // chooser), 2 the folder after the entry.
  sys.rates[1] = Number::integer(14);
  source(3).keys("N").snapshot().keys("050391").enter().keys("I").snapshot().keys("-114");
  enter().keys("2").enter().snapshot().leave();
  runAUS();

  EXPECT_EQ(snapText(0, 11, 50, 25), "Geben Sie neue Daten ein:");
  EXPECT_EQ(snapText(0, 5, 40, 37), "       Ausgaben können wahlweise mit ");
  EXPECT_EQ(snapText(0, 6, 40, 37), "       oder ohne Minuszeichen einge- ");
  EXPECT_EQ(snapText(0, 7, 40, 20), "       geben werden!");
  EXPECT_EQ(snapText(0, 14, 50, 8), "22.12.26");
  EXPECT_TRUE(term.marked()[0].cursorVisible());
  EXPECT_EQ(snapText(1, 13, 50, 10), "GIROKONTO ");
  EXPECT_EQ(snapText(1, 14, 50, 8), "05.03.91");
  EXPECT_EQ(snapText(1, 15, 50, 20), "INTERN              ");
  EXPECT_EQ(snapText(1, 17, 50, 15), "Mehrwertstatz: ");
  EXPECT_EQ(snapText(1, 16, 50, 12), "        0.00");
  EXPECT_EQ(snapText(1, 17, 66, 1), "1");
  // After the entry the hint is erased and the new booking is current.
  EXPECT_EQ(snapText(2, 7, 27, 8), "05.03.91");
  EXPECT_EQ(snapText(2, 11, 12, 20), "INTERN              ");
  EXPECT_EQ(snapText(2, 14, 20, 12), "     -114.00");
  EXPECT_EQ(snapText(2, 16, 21, 10), "        14");
  EXPECT_EQ(snapText(2, 8, 13, 10), "GIROKONTO ");

  const auto rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].quelle, "4");
  EXPECT_EQ(rows[0].text, "INTERN              ");
  EXPECT_EQ(rows[0].netto, amountField("-100.00"));
}

TEST_F(BookingFixture, IncomeSelectorLabelAndColumn) {
  source().keys("N").enter().enter().snapshot().enter().enter().leave();
  runEIN();
  EXPECT_EQ(snapText(0, 17, 50, 14), "Steuersatz:  1");
  // No expense hint: the folder's own instruction line stays.
  EXPECT_EQ(snapText(0, 5, 40, 36), "Mit diesen Funktionen können Sie den");
}

// Amounts whose stored form cannot hold them are refused at the amount
// input: the cursor goes back there and the next amount is taken.
struct RefusedCase {
  const char* name;
  bool expense;
  double rate;
  const char* refused;
  const char* accepted;
  const char* brutto;
  // Failure output and test listings name the case, not its bytes.
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class NewEntryRefusal : public BookingFixture, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(NewEntryRefusal, AmountThatCannotBeStoredIsAskedAgain) {
  const RefusedCase& c = GetParam();
  sys.rates[0] = Number::computed(c.rate, 1);
  source().keys("N").enter().keys(c.expense ? "I" : "\r");
  keys(c.refused).enter();
  // Refused: the amount input is current again; Esc cannot slip it through.
  esc();
  keys(c.accepted).enter().keys("1").enter().leave();
  c.expense ? runAUS() : runEIN();
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].brutto, amountField(c.brutto));
}

INSTANTIATE_TEST_SUITE_P(
    Overflow, NewEntryRefusal,
    ::testing::Values(
        // -100000000.00 has no room in 12 places.
        RefusedCase{"ExpenseOfNineDigits", true, 7, "100000000", "5", "-5.00"},
        // At -9.9 % the net amount of the largest gross would need 10 digits.
        RefusedCase{"IncomeNetTooLargeAtNegativeRate", false, -9.9, "999999999.99", "5", "5.00"},
        RefusedCase{"ExpenseNetTooLargeAtNegativeRate", true, -9.9, "99999999.99", "5", "-5.00"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tavo3::test
