// The booking value and its record accessor: the seven fields by their
// EA.DBF names, reads in any field order, a missing field's error line at
// its first use; and the amount computation on a stored booking.
#include "books/booking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "base/cp437.h"
#include "base/number.h"
#include "books/amounts.h"
#include "books/booking_table.h"
#include "books/system_data.h"
#include "support/storage_context.h"

namespace tavo3::test {
namespace {

const Date kDay = *Date::fromYmd(1991, 3, 1);

TEST(BookingField, NamesAreTheTablesFieldsInFileOrder) {
  const std::vector<FieldDef>& layout = bookingFields();
  // Ends the test on a different count, because the loop below uses the enum's values as positions
  // in this list.
  ASSERT_EQ(layout.size(), static_cast<std::size_t>(kBookingFieldCount));
  for (int i = 0; i < kBookingFieldCount; ++i)
    EXPECT_EQ(fieldName(static_cast<BookingField>(i)), layout[i].name) << i;
}

// Each test gets its own sys and sets the rates it depends on itself.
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
  // The same booking goes through both layouts with the same expectations, so a read that relied
  // on a field's position would fail in the second turn.
  for (const auto& fields : {bookingFields(), reordered}) {
    BookingTable t(environment());
    ASSERT_TRUE(t.create("T.DBF", fields));
    appendBooking(t, kDay, 5, "MIETE", -119, -100, -19, 2);
    const tavo3::BookingRecord rec(t);
    const Booking b = rec.read();
    EXPECT_EQ(b.date, kDay);
    EXPECT_EQ(b.source, 5);
    EXPECT_EQ(t.text("TEXT").substr(0, 6), "MIETE ");
    EXPECT_EQ(b.text, "MIETE");  // without the trailing blanks
    EXPECT_EQ(b.gross, -11900);  // cents
    EXPECT_EQ(b.net, -10000);
    EXPECT_EQ(b.vat, -1900);
    EXPECT_EQ(b.rateSelector, 2);
    // The number keeps the width of the field it was read from, 12 for BRUTTO.
    EXPECT_EQ(rec.number(BookingField::Gross).width(), 12);
    t.close();
    // Clears the name so that the next turn creates its table from nothing.
    std::filesystem::remove("T.DBF");
  }
}

TEST_F(BookingRecordTest, StoresFollowTheFieldRounding) {
  ASSERT_TRUE(table.create("T.DBF", bookingFields()));
  table.appendBlank();
  tavo3::BookingRecord rec(table);
  rec.storeDate(kDay);
  rec.storeText("BARVERKAUF");
  rec.store(BookingField::Gross, 10.005);
  rec.store(BookingField::Source, 2);
  EXPECT_EQ(table.date("DATUM"), kDay);
  EXPECT_EQ(table.text("TEXT"), "BARVERKAUF          ");
  // Compared with the table's own read of BRUTTO instead of a written-out amount: the accessor has
  // to agree with whatever the field rounded 10.005 to.
  EXPECT_EQ(rec.gross(), table.number("BRUTTO").value());
  EXPECT_EQ(rec.source(), 2);
}

// The table has only DATUM and QUELLE. Reading the source works on it, while the first read of an
// absent field reports that field's name with the procedure and line held in where, and then ends
// the program by exception.
TEST_F(BookingRecordTest, MissingFieldEndsAtItsFirstUseUnderItsName) {
  ASSERT_TRUE(table.create("T.DBF", {{"DATUM", 'D', 8, 0}, {"QUELLE", 'N', 1, 0}}));
  table.appendBlank();
  where = Where{"WIR", 4};
  const tavo3::BookingRecord rec(table);  // nothing looked up yet
  EXPECT_EQ(rec.source(), 0);
  EXPECT_THROW(rec.gross(), ProgramEnd);
  EXPECT_EQ(handlers.lastLine(), "Proc WIR line 4, undefined identifier BRUTTO");
  // require() reports a missing field in the same way, without reading a value.
  EXPECT_THROW(rec.require(BookingField::Text), ProgramEnd);
  EXPECT_EQ(handlers.lastLine(), "Proc WIR line 4, undefined identifier TEXT");
}

TEST_F(BookingRecordTest, TableOpenedAfterTheAccessorIsReadAll) {
  // The accessor is bound to a table that is not open yet. Its reads have to find the fields of
  // what is open at the time of the read, not at construction.
  const tavo3::BookingRecord rec(table);
  ASSERT_TRUE(table.create("T.DBF", bookingFields()));
  appendBooking(table, kDay, 1, "X", 50, 50, 0, 1);
  EXPECT_EQ(rec.gross(), 50);
  EXPECT_EQ(rec.date(), kDay);
}

TEST(BookingRules, SelectorIsExactlyOneOfTheRates) {
  // Rounding or cutting off decimals would turn 2.999 into 3 or 2 and 1.5 into 2 or 1; both must
  // give 0, the answer for no rate. The values of 1e20 lie far outside the range of an int and
  // must be refused as well.
  const std::pair<double, int> cases[] = {{1, 1},     {2, 2},   {3, 3},    {0, 0},
                                          {4, 0},     {9, 0},   {-1, 0},   {1.5, 0},
                                          {2.999, 0}, {0.5, 0}, {1e20, 0}, {-1e20, 0}};
  for (const auto& [mwst, selector] : cases)
    EXPECT_EQ(selectorOf(mwst), selector) << mwst;
  // The highest rate is itself a valid selector, and the next number is the first one past the
  // end.
  EXPECT_EQ(selectorOf(kRateCount), kRateCount);
  EXPECT_EQ(selectorOf(kRateCount + 1), 0);
}

TEST(BookingRules, CashRegistersAndAccountsSplitTheSources) {
  // Two bools that differ mean that exactly one of the ranges holds the source, so none is in both
  // and none is left out. The equal sizes below then rule out that either range reaches beyond the
  // sources.
  for (int q = kSources.first; q <= kSources.last; ++q)
    EXPECT_NE(kCashRegisters.contains(q), kAccounts.contains(q)) << q;
  EXPECT_EQ(kCashRegisters.size() + kAccounts.size(), kSources.size());
  EXPECT_TRUE(kCashRegisters.contains(3));
  EXPECT_FALSE(kCashRegisters.contains(4));
  EXPECT_FALSE(kSources.contains(0));
  EXPECT_FALSE(kSources.contains(9));
}

TEST(BookingRules, StoredAmountTextsAreReadToTheCent) {
  // Amounts come back as whole cents: 119.00 gives 11900. The largest, 999999999.99, gives
  // 99999999999, which needs more than 32 bits.
  const std::pair<const char*, Cents> cases[] = {
      {"      119.00", 11900},       {"     -114.00", -11400},
      {"        0.00", 0},           {"            ", 0},
      {"        0.01", 1},           {" 99999999.99", 9999999999},
      {"999999999.99", 99999999999}, {"-99999999.99", -9999999999},
      {"       12.5 ", 1250},  // not the stored form: read as the table reads it
      {"          12", 1200},  // a field without decimals
  };
  for (const auto& [text, cents] : cases)
    EXPECT_EQ(storedCents(text), cents) << '"' << text << '"';
  // A journal line's amount may be longer than any field: read as the table
  // reads it, and no count overflows on the way.
  const std::string_view longer = "12345678901234567.89";
  // The expected value goes through parseNumber too, since a double cannot hold 17 digits before
  // the point exactly and the written digits would be the wrong measure.
  EXPECT_EQ(storedCents(longer), centsOf(parseNumber(longer)));
}

TEST(BookingRules, InternalTransfersBeginWithIntern) {
  // The test is a plain prefix match that heeds case. INTERNET PROVIDER therefore counts as a
  // transfer, while a leading blank or small letters prevent the match.
  const std::pair<const char*, bool> cases[] = {{"INTERN", true},
                                                {"INTERN              ", true},
                                                {"INTERNET PROVIDER", true},
                                                {" INTERN", false},
                                                {"intern", false},
                                                {"INTER", false},
                                                {"", false}};
  for (const auto& [text, internal] : cases)
    EXPECT_EQ(isInternalTransferText(text), internal) << text;
}

TEST_F(BookingRecordTest, LayoutFindsTheFieldsInARecordsBytesInAnyOrder) {
  const std::vector<FieldDef> reordered{
      {"MWST", 'N', 1, 0},   {"EXTRA", 'C', 3, 0},   {"TEXT", 'C', 20, 0},  {"BMWST", 'N', 12, 2},
      {"NETTO", 'N', 12, 2}, {"BRUTTO", 'N', 12, 2}, {"QUELLE", 'N', 1, 0}, {"DATUM", 'D', 8, 0}};
  for (const auto& fields : {bookingFields(), reordered}) {
    BookingTable t(environment());
    ASSERT_TRUE(t.create("T.DBF", fields));
    appendBooking(t, kDay, 5, cp437::lit("MÖBEL"), -119, -100, -19, 2);
    appendBooking(t, Date(), 1, "", 0, 0, 0, 1);
    // Appending left the second record current, so the table goes back to the first before marking
    // it; only that one may read as deleted.
    t.goTop();
    t.markDeleted();
    // The bytes are copied into strings because they are decoded after the table has been closed
    // and its file removed.
    const std::string record0(t.recordBytes(1)), record1(t.recordBytes(2));
    t.close();
    std::filesystem::remove("T.DBF");

    // Built from the field list alone: decoding needs the definitions and a record's bytes, but no
    // open table. The record number is handed in by the caller and returned in the booking.
    const BookingLayout layout(fields);
    EXPECT_FALSE(layout.misfit());
    const StoredBooking b = layout.booking(record0.data(), 1);
    EXPECT_EQ(b.recno, 1u);
    EXPECT_TRUE(b.deleted);
    EXPECT_EQ(b.date, kDay);
    EXPECT_EQ(b.source, 5);
    EXPECT_EQ(b.text, cp437::lit("MÖBEL"));
    EXPECT_EQ(b.gross, -11900);
    EXPECT_EQ(b.net, -10000);
    EXPECT_EQ(b.vat, -1900);
    EXPECT_EQ(b.rateSelector, 2);
    // Blank fields decode to an empty date, an empty text and zero cents instead of failing.
    const StoredBooking blank = layout.booking(record1.data(), 2);
    EXPECT_FALSE(blank.deleted);
    EXPECT_TRUE(blank.date.empty());
    EXPECT_EQ(blank.text, "");
    EXPECT_EQ(blank.gross, 0);
  }
}

TEST(BookingLayoutShape, NamesTheFirstFieldThatIsMissingOrOfAnotherShape) {
  const auto without = [](std::string_view name) {
    std::vector<FieldDef> f = bookingFields();
    std::erase_if(f, [&](const FieldDef& d) { return d.name == name; });
    return f;
  };
  // Changes type and width but keeps name and place, so a field that is found by name can still be
  // a misfit.
  const auto reshaped = [](std::string_view name, char type, int width) {
    std::vector<FieldDef> f = bookingFields();
    for (FieldDef& d : f)
      if (d.name == name) d.type = type, d.width = width;
    return f;
  };
  // The field reported is the first in the booking's own order. With an empty list they are all
  // missing, and Date is named.
  const std::pair<std::vector<FieldDef>, std::optional<BookingField>> cases[] = {
      {bookingFields(), std::nullopt},
      {without("NETTO"), BookingField::Net},
      {without("DATUM"), BookingField::Date},
      {reshaped("TEXT", 'C', 30), BookingField::Text},
      {reshaped("BRUTTO", 'C', 12), BookingField::Gross},
      {reshaped("MWST", 'N', 2), BookingField::RateSelector},
      {{}, BookingField::Date},
  };
  for (const auto& [fields, misfit] : cases)
    EXPECT_EQ(BookingLayout(fields).misfit(), misfit) << fields.size();
  EXPECT_EQ(BookingLayout().misfit(), BookingField::Date);  // no table at all
}

// --- Amounts -------------------------------------------------------------

TEST_F(BookingRecordTest, NetAndVatFromGrossAndRateWithTheExpenseSignRule) {
  struct Case {
    double gross;
    int selector;
    bool expense;
    double net, vat;  // stored
  };
  // Selector 1 takes rates[0], so selectors 1 to 3 stand for 0, 7 and 14 percent here.
  sys.rates[0] = Number(0, 4, 1);
  sys.rates[1] = Number(7, 4, 1);
  sys.rates[2] = Number(14, 4, 1);
  // Net is gross / (1 + rate / 100), rounded to cents, and VAT is what remains: 114 / 1.14 gives
  // 100 and 14. For 0.01 at 14 percent the net 0.00877 rounds up to 0.01, which leaves no VAT. An
  // expense ends up negative whichever sign was entered.
  const Case cases[] = {
      {114, 3, false, 100, 14},
      {10.70, 2, false, 10, 0.70},
      {50, 1, false, 50, 0},
      {114, 3, true, -100, -14},
      {-114, 3, true, -100, -14},
      {0.01, 3, false, 0.01, 0},
      {999999999.99, 1, false, 999999999.99, 0},
      {100, 0, false, 0, 100},  // no rate chosen: the net amount kept (0), the rest is VAT
      {100, 4, false, 0, 100},
  };
  ASSERT_TRUE(table.create("T.DBF", bookingFields()));
  for (const Case& c : cases) {
    // A new record for each case starts with a net amount of 0. The cases without a rate keep that
    // net, so they would fail on a record that already held amounts.
    table.appendBlank();
    table.store("BRUTTO", c.gross);
    table.store("MWST", static_cast<double>(c.selector));
    computeAmounts(table, sys);
    if (c.expense) applyExpenseSign(table);
    const tavo3::BookingRecord rec(table);
    EXPECT_DOUBLE_EQ(rec.net(), c.net) << c.gross << " at " << c.selector;
    EXPECT_DOUBLE_EQ(rec.vat(), c.vat) << c.gross << " at " << c.selector;
    // Holds for expenses too, so the sign rule has to turn the gross along with its parts: 114 is
    // stored as -114.
    EXPECT_DOUBLE_EQ(rec.gross(), rec.net() + rec.vat()) << c.gross;
    // What was stored is what was planned.
    const auto planned = plannedAmounts(c.gross, sys.rate(selectorOf(c.selector)), 0, c.expense);
    // Ends the test if there is no plan, since the next lines dereference it.
    ASSERT_TRUE(planned);
    EXPECT_DOUBLE_EQ(planned->net, rec.net());
    EXPECT_DOUBLE_EQ(planned->vat, rec.vat());
  }
}

// A table another program wrote may hold a selector with decimals: only a
// selector that is exactly one of the rates chooses a rate.
TEST_F(BookingRecordTest, ASelectorWithDecimalsChoosesNoRate) {
  std::vector<FieldDef> fields = bookingFields();
  // MWST is the last field of the layout. It gets one decimal here so that 1.5 and 0.9 can be
  // stored as they are.
  fields.back() = FieldDef{"MWST", 'N', 3, 1};
  ASSERT_TRUE(table.create("T.DBF", fields));
  sys.rates[0] = Number(7, 4, 1);
  // 100 / 1.07 is 93.457..., stored as 93.46. 0.9 must not be rounded up to selector 1. Selector 3
  // uses a rate this test leaves at its initial value, and 87.72 is the net at 14 percent.
  const std::pair<double, double> cases[] = {{1.0, 93.46}, {1.5, 0}, {0.9, 0}, {3.0, 87.72}};
  for (const auto& [selector, net] : cases) {
    table.appendBlank();
    table.store("BRUTTO", 100.0);
    table.store("MWST", selector);
    computeAmounts(table, sys);
    const tavo3::BookingRecord rec(table);
    EXPECT_DOUBLE_EQ(rec.rateSelector(), selector);
    EXPECT_DOUBLE_EQ(rec.net(), net) << selector;
    // Compared in whole cents, which avoids the binary remainder of 100 - 93.46: 10000 - 9346
    // leaves 654. Where no rate is chosen the net is 0 and the full 10000 is VAT.
    EXPECT_EQ(centsOf(rec.vat()), 10000 - centsOf(net)) << selector;
  }
}

}  // namespace
}  // namespace tavo3::test
