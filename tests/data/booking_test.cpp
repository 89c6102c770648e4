// The booking value and its record accessor: the seven fields by their
// EA.DBF names, reads in any field order, a missing field's error line at
// its first use; and the amount computation on a stored booking.
#include "data/booking.h"

#include <gtest/gtest.h>

#include "data/amounts.h"
#include "data/booking_table.h"
#include "data/system_data.h"
#include "support/storage_context.h"

namespace tavo3::test {
namespace {

// The result is dereferenced unchecked, so the arguments must form a real calendar date.
const Date kDay = *Date::fromYmd(1991, 3, 1);

TEST(BookingField, NamesAreTheTablesFieldsInFileOrder) {
  const std::vector<FieldDef>& layout = bookingFields();
  // Fatal on a mismatch, because the loop below indexes the layout up to kBookingFieldCount and
  // would run past a shorter one.
  ASSERT_EQ(layout.size(), static_cast<std::size_t>(kBookingFieldCount));
  // The cast ties the enumerators to positions: they must count from 0 in the same order as
  // bookingFields().
  for (int i = 0; i < kBookingFieldCount; ++i)
    EXPECT_EQ(fieldName(static_cast<BookingField>(i)), layout[i].name) << i;
}

class BookingRecordTest : public StorageFixture {
 protected:
  SystemData sys;
};

TEST_F(BookingRecordTest, ReadsWhatTheTableHoldsInAnyFieldOrder) {
  // The program's layout, and one another program wrote: other order, an
  // extra field, lower-case names.
  const std::vector<FieldDef> reordered{
      {"mwst", 'N', 1, 0},   {"EXTRA", 'C', 3, 0},   {"text", 'C', 20, 0},  {"BMWST", 'N', 12, 2},
      {"NETTO", 'N', 12, 2}, {"BRUTTO", 'N', 12, 2}, {"QUELLE", 'N', 1, 0}, {"DATUM", 'D', 8, 0}};
  for (const auto& fields : {bookingFields(), reordered}) {
    Table t(environment());
    ASSERT_TRUE(t.create("T.DBF", fields));
    // The amounts are gross, net and VAT, with -119 = -100 + -19; the last argument is the rate
    // selector.
    appendBooking(t, kDay, 5, "MIETE", -119, -100, -19, 2);
    const tavo3::BookingRecord rec(t);
    const Booking b = rec.read();
    EXPECT_EQ(b.date, kDay);
    EXPECT_EQ(b.source, 5);
    EXPECT_EQ(b.text, t.text("TEXT"));
    // The blank after the five letters shows that read() keeps the padding of the 20-character
    // field.
    EXPECT_EQ(b.text.substr(0, 6), "MIETE ");
    EXPECT_EQ(b.gross, -119);
    EXPECT_EQ(b.net, -100);
    EXPECT_EQ(b.vat, -19);
    EXPECT_EQ(b.rateSelector, 2);
    EXPECT_EQ(rec.number(BookingField::Gross).width(), 12);
    // Closed and removed so that the second layout can create the same file name again.
    t.close();
    std::filesystem::remove("T.DBF");
  }
}

TEST_F(BookingRecordTest, StoresFollowTheFieldRounding) {
  ASSERT_TRUE(table.create("T.DBF", bookingFields()));
  // The stores below write to the current record, so one has to exist first.
  table.appendBlank();
  tavo3::BookingRecord rec(table);
  rec.storeDate(kDay);
  rec.storeText("BARVERKAUF");
  // 10.005 has no exact binary form, so the check below compares with what the table holds instead
  // of a literal.
  rec.store(BookingField::Gross, 10.005);
  rec.store(BookingField::Source, 2);
  EXPECT_EQ(table.date("DATUM"), kDay);
  EXPECT_EQ(table.text("TEXT"), "BARVERKAUF          ");
  EXPECT_EQ(rec.gross(), table.number("BRUTTO").value());
  EXPECT_EQ(rec.source(), 2);
}

TEST_F(BookingRecordTest, MissingFieldEndsAtItsFirstUseUnderItsName) {
  ASSERT_TRUE(table.create("T.DBF", {{"DATUM", 'D', 8, 0}, {"QUELLE", 'N', 1, 0}}));
  table.appendBlank();
  where = Where{"WIR", 4};
  const tavo3::BookingRecord rec(table);  // nothing looked up yet
  // A blank numeric field reads as 0, and the absent BRUTTO does not disturb a field that is
  // present.
  EXPECT_EQ(rec.source(), 0);
  EXPECT_THROW(rec.gross(), ProgramEnd);
  EXPECT_EQ(handlers.lastLine(), "Proc WIR line 4, undefined identifier BRUTTO");
  EXPECT_THROW(rec.require(BookingField::Text), ProgramEnd);
  EXPECT_EQ(handlers.lastLine(), "Proc WIR line 4, undefined identifier TEXT");
}

TEST_F(BookingRecordTest, TableOpenedAfterTheAccessorIsReadAll) {
  // Built on a table that is not open yet, so the constructor must not depend on its fields.
  const tavo3::BookingRecord rec(table);
  ASSERT_TRUE(table.create("T.DBF", bookingFields()));
  appendBooking(table, kDay, 1, "X", 50, 50, 0, 1);
  EXPECT_EQ(rec.gross(), 50);
  EXPECT_EQ(rec.date(), kDay);
}

// --- Amounts -------------------------------------------------------------

TEST_F(BookingRecordTest, NetAndVatFromGrossAndRateWithTheExpenseSignRule) {
  struct Case {
    double gross;
    int selector;
    bool expense;
    double net, vat;  // stored
  };
  // Selectors 1, 2 and 3 pick these rates: 0, 7 and 14 percent.
  sys.KM1 = Number(0, 4, 1);
  sys.KM2 = Number(7, 4, 1);
  sys.KM3 = Number(14, 4, 1);
  // At 14 percent 114 splits into 100 and 14. For 0.01 the net 0.0088 rounds up to 0.01, leaving
  // no VAT. An expense ends negative whichever sign the gross was entered with.
  const Case cases[] = {
      {114, 3, false, 100, 14},
      {10.70, 2, false, 10, 0.70},
      {50, 1, false, 50, 0},
      {114, 3, true, -100, -14},
      {-114, 3, true, -100, -14},
      {0.01, 3, false, 0.01, 0},
      {999999999.99, 1, false, 999999999.99, 0},
  };
  ASSERT_TRUE(table.create("T.DBF", bookingFields()));
  for (const Case& c : cases) {
    table.appendBlank();
    table.store("BRUTTO", c.gross);
    table.store("MWST", static_cast<double>(c.selector));
    computeAmounts(table, sys);
    // Runs on the amounts computeAmounts has just stored, so it has to come second. The gross must
    // turn with them, or the sum check below fails: -114 = -100 + -14.
    if (c.expense) applyExpenseSign(table);
    const tavo3::BookingRecord rec(table);
    EXPECT_DOUBLE_EQ(rec.net(), c.net) << c.gross << " at " << c.selector;
    EXPECT_DOUBLE_EQ(rec.vat(), c.vat) << c.gross << " at " << c.selector;
    EXPECT_DOUBLE_EQ(rec.gross(), rec.net() + rec.vat()) << c.gross;
    // What was stored is what was planned.
    const auto planned = plannedAmounts(c.gross, sys.rate(c.selector), 0, c.expense);
    ASSERT_TRUE(planned);
    EXPECT_DOUBLE_EQ(planned->netto, rec.net());
    EXPECT_DOUBLE_EQ(planned->bmwst, rec.vat());
  }
}

}  // namespace
}  // namespace tavo3::test
