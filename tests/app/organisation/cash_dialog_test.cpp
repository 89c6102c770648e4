// The cash dialog on the scripted terminal, with a journal: the opening
// balance kept in EABEST.TXT and journalled, the count by total and by
// denominations, the difference booked (or not) and the Esc ways out.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/organisation/organisation.h"
#include "base/cp437.h"
#include "journal/cash_balance.h"
#include "journal/journal.h"
#include "support/run_context.h"
#include "support/temp_dir.h"

namespace tavo3::test {
namespace {

// Today on the scripted clock is 22.12.2026.
class CashDialogTest : public RunFixture {
 protected:
  // Leaves register 1 with +120.00 and -40.00 and source 4 with 999.00, an account amount that no
  // register balance may include. The journal is started and attached last, after the bookings:
  // one test below expects exactly one New entry, the one for the booking the dialog itself makes.
  void SetUp() override {
    sampleSystemData(7, 16, 14);
    openBookings();
    book(*Date::fromYmd(2026, 12, 1), 1, "VERKAUF", 120, 112.15, 7.85, 1);
    book(*Date::fromYmd(2026, 12, 2), 1, "MIETE", -40, -37.38, -2.62, 1);
    book(*Date::fromYmd(2026, 12, 2), 4, "BANK", 999, 933.64, 65.36, 1);
    // The balances are built from the table once its bookings are in it. The app gets only a
    // pointer, so the member has to outlive each dialog run.
    balances.addTable(table);
    app.balances = &balances;
    journal.start(table);
    app.ledger.setJournal(&journal);
  }
  // The journal's entries of the given kind after a sync.
  std::vector<journal::Entry> entries(journal::Kind kind) {
    // Sync first, so that the entries are in EAPROT.LOG when it is read back below.
    journal.sync();
    std::vector<journal::Entry> out;
    std::istringstream in(readFile("EAPROT.LOG"));
    std::string line, why;
    while (std::getline(in, line)) {
      // A line that can't be parsed fails the test with its reason but doesn't stop the loop, so
      // the entries after it are still collected.
      auto e = journal::parseLine(line, why);
      EXPECT_TRUE(e) << why;
      if (e && e->kind == kind) out.push_back(*e);
    }
    return out;
  }
  // Register 1, opening balance 200.00 at 30.11.26, then the count menu.
  void typeOpening() {
    // These keys are only queued. The dialog reads them when the test calls it, so this has to
    // come first and each test appends its own keys after it.
    term.key(Key::kEnter);  // register 1
    term.type("301126");    // the date field, overwritten
    term.key(Key::kEnter).type("200").key(Key::kEnter);
  }
  CashBalances balances;
  // A fixed time stamp on the same day as the scripted clock keeps the entries the same from run
  // to run.
  journal::Journal journal{"EAPROT.LOG", "test",
                           [] { return std::string("2026-12-22T12:00:00.000+01:00"); }};
};

TEST_F(CashDialogTest, OpeningBalanceIsKeptJournalledAndCountsInTheExpectedBalance) {
  typeOpening();
  // The mark keeps the screen as it stood when this Esc was read, with the expected balance
  // already shown.
  term.mark().key(Key::kEsc);  // no count
  cashBalanceDialog(app);
  EXPECT_TRUE(term.done());
  // Amounts are held in cents, so the typed 200 becomes 20000, and the two-digit year 26 is read
  // as 2026.
  const OpeningBalance want{20000, *Date::fromYmd(2026, 11, 30)};
  ASSERT_TRUE(balances.opening(1));
  EXPECT_EQ(*balances.opening(1), want);
  // 200 + 120 - 40: the account's booking is not the till's.
  EXPECT_EQ(balances.endOfDay(1, *Date::fromYmd(2026, 12, 22)), 28000);
  const Screen& s = term.marked()[0];
  EXPECT_EQ(cp437::toUtf8(s.text(7, 14, 13)), "KASSENBESTAND");
  EXPECT_EQ(cp437::toUtf8(s.text(9, 11, 20)), "Kasse Nr.: 1 Kasse 1");
  EXPECT_EQ(cp437::toUtf8(s.text(12, 11, 23)), "30.11.26         200.00");
  EXPECT_EQ(cp437::toUtf8(s.text(13, 11, 18)), "Sollbestand heute:");
  EXPECT_EQ(cp437::toUtf8(s.text(14, 22, 12)), "      280.00");
  // One heading line, then register, date and amount. Registers 2 and 3 have no opening balance
  // and so no line.
  EXPECT_EQ(readFile("EABEST.TXT"), "tavo3 Anfangsbestaende 1\n1 2026-11-30 200.00\n");
  const auto opened = entries(journal::Kind::OpeningBalance);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].cashRegister, 1);
  // A first opening balance has no earlier value to record.
  EXPECT_FALSE(opened[0].openingBefore);
  EXPECT_EQ(opened[0].openingAfter, (journal::BalanceOn{"200.00", "2026-11-30"}));
  EXPECT_TRUE(entries(journal::Kind::CashCount).empty());

  // Changed later: the old and the new value in the journal; unchanged: nothing.
  term.key(Key::kEnter).key(Key::kEnter).type("150").key(Key::kEnter).key(Key::kEsc);
  cashBalanceDialog(app);
  // Three Enters accept the register, the date and the amount as offered. Nothing changes, so this
  // run must add no entry.
  term.key(Key::kEnter).key(Key::kEnter).key(Key::kEnter).key(Key::kEsc);
  cashBalanceDialog(app);
  const auto changed = entries(journal::Kind::OpeningBalance);
  // The log keeps growing across the runs: three openings were confirmed, but only the first and
  // the changed one were journalled.
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[1].openingBefore, (journal::BalanceOn{"200.00", "2026-11-30"}));
  EXPECT_EQ(changed[1].openingAfter, (journal::BalanceOn{"150.00", "2026-11-30"}));
  // Reading the file afresh shows that the change reached the disk and not just the balances in
  // memory. Index 0 is register 1.
  const OpeningBalancesLoad load = loadOpeningBalances("EABEST.TXT");
  ASSERT_TRUE(load.read) << load.why;
  EXPECT_EQ(load.balances[0], (OpeningBalance{15000, *Date::fromYmd(2026, 11, 30)}));
}

TEST_F(CashDialogTest, CountByDenominationsBooksTheDifferenceWithoutVat) {
  typeOpening();
  // S picks the count by denominations. An Enter with nothing typed skips a denomination, and it
  // is then absent from the journalled list.
  term.type("S");
  // 279.50 of 280.00: 1 x 200, 1 x 50, 1 x 20, 1 x 5, 2 x 2, 1 x 0.50.
  term.key(Key::kEnter).type("1").key(Key::kEnter).key(Key::kEnter);            // 500, 200, 100
  term.type("1").key(Key::kEnter).type("1").key(Key::kEnter);                   // 50, 20
  term.key(Key::kEnter).type("1").key(Key::kEnter).type("2").key(Key::kEnter);  // 10, 5, 2
  term.key(Key::kEnter).type("1").key(Key::kEnter);                             // 1, 0.50
  // PgDn ends the list early; the denominations below 0.50 stay uncounted.
  term.key(Key::kPgDn);
  term.mark().key(Key::kLeft).key(Key::kEnter);  // the box offers NEIN first: Left to JA
  term.mark().key(Key::kEnter);                  // the closing notice
  // Read before the dialog runs, since the keys above are only queued; the new booking must become
  // record before + 1.
  const std::uint32_t before = table.recCount();
  cashBalanceDialog(app);
  EXPECT_TRUE(term.done());
  const Screen& box = term.marked()[0];
  EXPECT_NE(cp437::toUtf8(box.rowText(23)).find("Differenz als Kassendifferenz buchen ?"),
            std::string::npos);
  EXPECT_EQ(cp437::toUtf8(box.text(15, 11, 23)), "Istbestand:      279.50");
  EXPECT_EQ(cp437::toUtf8(box.text(16, 11, 23)), "Differenz:        -0.50");
  ASSERT_EQ(table.recCount(), before + 1);
  const std::vector<StoredBooking> rows = stored();
  const StoredBooking& b = rows.back();
  EXPECT_EQ(b.datum, "20261222");
  EXPECT_EQ(b.quelle, "1");
  EXPECT_EQ(b.text, "KASSENDIFFERENZ     ");
  // The difference is counted minus expected, 279.50 - 280.00 = -0.50, so a shortage is booked as
  // a negative amount. At selector 0 the net equals the gross and the VAT is 0.00.
  EXPECT_EQ(b.brutto, "       -0.50");
  EXPECT_EQ(b.netto, "       -0.50");
  EXPECT_EQ(b.bmwst, "        0.00");
  EXPECT_EQ(b.mwst, "0");
  // The booking feeds back into the balance: 28000 - 50 = 27950, which is the amount counted.
  EXPECT_EQ(balances.endOfDay(1, *Date::fromYmd(2026, 12, 22)), 27950);
  const auto counts = entries(journal::Kind::CashCount);
  ASSERT_EQ(counts.size(), 1u);
  const journal::Entry& e = counts[0];
  EXPECT_EQ(e.cashRegister, 1);
  EXPECT_EQ(e.record, before + 1);
  ASSERT_TRUE(e.count);
  EXPECT_EQ(e.count->expected, "280.00");
  EXPECT_EQ(e.count->counted, "279.50");
  EXPECT_EQ(e.count->difference, "-0.50");
  EXPECT_TRUE(e.count->booked);
  EXPECT_TRUE(e.count->byDenominations);
  using P = std::pair<std::uint32_t, std::uint32_t>;
  // Pairs of value in cents and number of pieces: 20000 + 5000 + 2000 + 500 + 2 x 200 + 50 =
  // 27950.
  EXPECT_EQ(e.count->denominations,
            (std::vector<P>{{20000, 1}, {5000, 1}, {2000, 1}, {500, 1}, {200, 2}, {50, 1}}));
  // The booking's own entry comes before the count that names it.
  const auto news = entries(journal::Kind::New);
  ASSERT_EQ(news.size(), 1u);
  EXPECT_LT(news[0].number, e.number);
  EXPECT_EQ(news[0].record, before + 1);
}

// One way to leave the count without a booking. The keys follow those of typeOpening.
struct WayOut {
  const char* name;
  std::vector<int> keys;  // after the opening
  // Whether a count was completed and so must be journalled, even though nothing is booked.
  bool counted;
};

class CountWaysOut : public CashDialogTest, public ::testing::WithParamInterface<WayOut> {};

// Two outcomes are told apart: a finished count whose difference isn't booked still leaves a
// journal entry, while a count broken off leaves none. The table stays the same size in both.
TEST_P(CountWaysOut, BookNothingUnlessYes) {
  typeOpening();
  for (int k : GetParam().keys)
    term.key(k);
  const std::uint32_t before = table.recCount();
  cashBalanceDialog(app);
  EXPECT_TRUE(term.done());
  EXPECT_EQ(table.recCount(), before);
  const auto counts = entries(journal::Kind::CashCount);
  ASSERT_EQ(counts.size(), GetParam().counted ? 1u : 0u);
  if (GetParam().counted) {
    EXPECT_FALSE(counts[0].count->booked);
    // With no booking made, the entry has no record number to name.
    EXPECT_FALSE(counts[0].record);
    EXPECT_FALSE(counts[0].count->byDenominations);
  }
}

// A total of 300.00 against the expected 280.00 gives a difference of 20.00, which brings up the
// question. In the case without a difference, Enter on the untouched total is enough, because the
// field starts at the expected balance.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountWaysOut,
    ::testing::Values(
        // A total of 300.00; Enter on the box takes NEIN, then the notice.
        WayOut{"TotalEnterIsNo", {'G', '3', '0', '0', Key::kEnter, Key::kEnter, Key::kEnter}, true},
        WayOut{"TotalEscOnTheBox", {'G', '3', '0', '0', Key::kEnter, Key::kEsc, Key::kEnter}, true},
        // No difference: no question, only the notice.
        WayOut{"TotalWithoutDifference", {'G', Key::kEnter, Key::kEnter}, true},
        WayOut{"EscInTheTotal", {'G', Key::kEsc}, false},
        WayOut{"EscInTheDenominations", {'S', '1', Key::kEnter, Key::kEsc}, false},
        WayOut{"ZuruckInTheCountMenu", {'Z'}, false},
        WayOut{"EscInTheCountMenu", {Key::kEsc}, false}),
    [](const ::testing::TestParamInfo<WayOut>& p) { return std::string(p.param.name); });

// Esc before a register is chosen must leave no trace: no opening balance and no journal entry.
TEST_F(CashDialogTest, EscAtTheRegisterLeavesAtOnce) {
  term.key(Key::kEsc);
  cashBalanceDialog(app);
  EXPECT_TRUE(term.done());
  EXPECT_FALSE(balances.opening(1));
  EXPECT_TRUE(entries(journal::Kind::OpeningBalance).empty());
}

TEST_F(CashDialogTest, TheMenuLetterBOpensTheDialog) {
  // B acts at once, without Enter. The Esc ends only the dialog; the menu goes on and needs its
  // own Z.
  term.type("B").key(Key::kEsc);  // the dialog, left at the register
  term.type("Z");
  organisationMenu(app);
  EXPECT_TRUE(term.done());
}

}  // namespace
}  // namespace tavo3::test
