// Every booking's amounts against the program's own computation at the rate
// in force when it was booked: books whose table and journal agree, kept
// through the program's table and journal, with a rate changed for a while.
#include <gtest/gtest.h>

#include <string>

#include "books/booking_table.h"
#include "journal/journal.h"
#include "pruefen/checker.h"
#include "pruefen/output.h"
#include "support/storage_context.h"

namespace tavo3::pruefen {
namespace {

class Amounts : public test::StorageFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(table.create("EA.DBF", bookingFields()));
    ASSERT_TRUE(table.buildIndex("EADAT.NTX"));
    journal.start(table);
  }
  void book(const char* text, double gross, double net, double vat, int selector = 3) {
    test::appendBooking(table, *Date::fromYmd(2026, 12, 1), 4, text, gross, net, vat, selector);
    journal.newBooking(table);
  }
  // The rate dialog stores a change as the journal's system data entry.
  void rate3(const char* before, const char* after) {
    journal.systemData({{"KM3", before, after}});
  }
  // The messages about amounts, one a line.
  std::string amountFindings() {
    journal.end(table);
    journal.sync();
    table.close();
    Options o;
    o.directory = dir.path().string();
    const Report r = check(o);
    EXPECT_TRUE(r.error.empty()) << r.error;
    std::string out;
    for (const Finding& f : r.findings)
      if (f.area == "Beträge")
        out +=
            "Satz " + std::to_string(f.satz.value_or(0)) + " " + f.text + ": " + f.message + "\n";
    return out;
  }
  journal::Journal journal{"EAPROT.LOG", "test", [] { return "2026-12-01T09:00:00.000+01:00"; }};
};

TEST_F(Amounts, EachBookingAtTheRateInForceWhenItWasBooked) {
  rate3("19", "16");
  book("ZU 16 BEI 16", 116, 100, 16);     // 1: as the program computes it
  book("ZU 19 BEI 16", 119, 100, 19);     // 2: the sum holds, the VAT is not 16 % of 119
  book("SUMME FALSCH", 116, 100, 16.01);  // 3: BRUTTO is not NETTO + BMWST
  rate3("16", "19");
  book("ZU 16 BEI 19", 116, 100, 16);     // 4: 16 % no longer in force
  book("ZU 19 BEI 19", 119, 100, 19);     // 5
  book("AUSGABE", -53.5, -44.96, -8.54);  // 6: an expense, the sign rule after the rate
  book("OHNE SATZ", 50, 50, 0, 0);        // 7: a selector of no rate keeps its net amount
  EXPECT_EQ(amountFindings(),
            "Satz 2 ZU 19 BEI 16: BRUTTO 119,00, NETTO 100,00, BMWST 19,00: BMWST ist nicht die "
            "Umsatzsteuer von BRUTTO zu 16 %, dem Steuersatz MWST 3 zur Zeit der Buchung (Eintrag "
            "Nr. 4)\n"
            "Satz 3 SUMME FALSCH: BRUTTO 116,00, NETTO 100,00, BMWST 16,01: BRUTTO ist nicht "
            "NETTO + BMWST\n"
            "Satz 4 ZU 16 BEI 19: BRUTTO 116,00, NETTO 100,00, BMWST 16,00: BMWST ist nicht die "
            "Umsatzsteuer von BRUTTO zu 19 %, dem Steuersatz MWST 3 zur Zeit der Buchung (Eintrag "
            "Nr. 7)\n");
}

}  // namespace
}  // namespace tavo3::pruefen
