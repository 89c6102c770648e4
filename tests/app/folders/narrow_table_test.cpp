// A table another program wrote with narrower amount fields: the entry's
// limits follow the open table's fields, so an amount that does not fit is
// refused at the input (or asked for again when its net or VAT amount does
// not fit), and no record is ever left half-filled.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "app/folders/booking_fixture.h"
#include "app/folders/folders.h"
#include "support/story_helpers.h"

namespace tavo3::test {
namespace {

struct NarrowCase {
  const char* name;
  bool expense;
  bool change;       // V on a seeded booking of 50.00; else N
  const char* keys;  // after V or N; "\r" Enter, "\x1b" Esc
  int refusals;      // refusals at the input (each empties the type-ahead)
  const char *brutto, *netto, *bmwst;
  friend void PrintTo(const NarrowCase& c, std::ostream* os) { *os << c.name; }
};

class NarrowTable : public BookingFixture, public ::testing::WithParamInterface<NarrowCase> {
 protected:
  void SetUp() override {
    // BRUTTO N(6,2) holds -99.99 .. 999.99, NETTO N(5,2) -9.99 .. 99.99.
    table.close();
    std::filesystem::remove(dir.path() / "EA.DBF");
    std::filesystem::remove(dir.path() / "EADAT.NTX");
    {
      BookingTable narrow(con.environment());
      ASSERT_TRUE(narrow.create("EA.DBF", {{"DATUM", 'D', 8, 0},
                                           {"QUELLE", 'N', 1, 0},
                                           {"TEXT", 'C', 20, 0},
                                           {"BRUTTO", 'N', 6, 2},
                                           {"NETTO", 'N', 5, 2},
                                           {"BMWST", 'N', 6, 2},
                                           {"MWST", 'N', 1, 0}}));
    }
    reopen();
  }
};

TEST_P(NarrowTable, AmountThatDoesNotFitIsRefusedAndNothingIsHalfWritten) {
  const NarrowCase& c = GetParam();
  if (c.change) {
    appendBooking(table, *Date::fromYmd(1991, 3, 1), 1, "ALT", c.expense ? -50 : 50,
                  c.expense ? -46.73 : 46.73, c.expense ? -3.27 : 3.27, 1);
  }
  source().keys(c.change ? "V" : "N").keys(c.keys).leave();
  c.expense ? runAUS() : runEIN();
  EXPECT_EQ(term.flushes(), c.refusals);
  table.close();
  const DbfImage img = readDbf(dir.path() / "EA.DBF");
  ASSERT_EQ(img.records.size(), 1u);
  const std::string& r = img.records[0];
  // DATUM 8, QUELLE 1, TEXT 20, then the amounts.
  EXPECT_EQ(r.substr(1 + 8, 1), "1");
  EXPECT_EQ(r.substr(1 + 29, 6), c.brutto);
  EXPECT_EQ(r.substr(1 + 35, 5), c.netto);
  EXPECT_EQ(r.substr(1 + 40, 6), c.bmwst);
  EXPECT_EQ(r.substr(1 + 46, 1), "1");
}

INSTANTIATE_TEST_SUITE_P(Cases, NarrowTable,
                         ::testing::Values(
                             // 12345 has no room in BRUTTO: refused like a number out of range.
                             NarrowCase{"IncomeTooWide", false, false, "\r\r12345\r12.34\r1\r", 1,
                                        " 12.34", "11.53", "  0.81"},
                             // 200.00 fits, but its net amount 186.92 does not: asked again.
                             NarrowCase{"IncomeNetTooWide", false, false, "\r\r200\r1\r100\r1\r", 0,
                                        "100.00", "93.46", "  6.54"},
                             // Stored negative, an expense has room for -99.99; Esc cannot slip
                             // the refused amount through.
                             NarrowCase{"ExpenseTooWide", true, false,
                                        "\rI1000\r\x1b"
                                        "5\r1\r",
                                        1, " -5.00", "-4.67", " -0.33"},
                             NarrowCase{"ChangeTooWide", false, true, "\r\r12345\r90\r\r", 1,
                                        " 90.00", "84.11", "  5.89"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A table without NETTO: the folder shows its bookings, and the entry that
// first needs the net amount ends the program naming the field, before the
// amounts of a new booking or the change of an old one are complete.
struct MissingFieldCase {
  const char* name;
  const char* keys;  // after the source menu
  const char* line;  // the error line
  friend void PrintTo(const MissingFieldCase& c, std::ostream* os) { *os << c.name; }
};

class TableWithoutNet : public BookingFixture,
                        public ::testing::WithParamInterface<MissingFieldCase> {
 protected:
  void SetUp() override {
    table.close();
    std::filesystem::remove(dir.path() / "EA.DBF");
    std::filesystem::remove(dir.path() / "EADAT.NTX");
    {
      BookingTable partial(con.environment());
      ASSERT_TRUE(partial.create("EA.DBF", {{"DATUM", 'D', 8, 0},
                                            {"QUELLE", 'N', 1, 0},
                                            {"TEXT", 'C', 20, 0},
                                            {"BRUTTO", 'N', 12, 2},
                                            {"BMWST", 'N', 12, 2},
                                            {"MWST", 'N', 1, 0}}));
      partial.appendBlank();
      partial.store("DATUM", *Date::fromYmd(1991, 3, 1));
      partial.store("QUELLE", 1.0);
      partial.store("TEXT", std::string_view("ALT"));
      partial.store("BRUTTO", 50.0);
      partial.store("MWST", 1.0);
    }
    reopen();
  }
};

TEST_P(TableWithoutNet, EntryEndsWithTheMissingFieldsName) {
  const MissingFieldCase& c = GetParam();
  source().keys(c.keys);
  auto end = endOf([&] { incomeFolder(app); });
  ASSERT_TRUE(end) << "the entry went on without NETTO";
  EXPECT_EQ(end->status, 1);
  EXPECT_EQ(end->line, c.line);
}

// The new booking fails when its amounts are computed, the change when its
// amount is checked against the net amount it keeps.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableWithoutNet,
    ::testing::Values(
        MissingFieldCase{"New", "N\r\r12.34\r1\r", "Proc EIN line 23, undefined identifier NETTO"},
        MissingFieldCase{"Change", "V\r\r90\r\r", "Proc EIN line 24, undefined identifier NETTO"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tavo3::test
