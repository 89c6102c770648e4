// The companions on books with opening balances and counts, made through the
// program's own table and journal: tavo3-pruefen takes the journal's opening
// balance and holds each count against the books of its time, hledger fails
// on a count that does not hold, and the cash book gives each day its
// opening and closing balance.
#include <gtest/gtest.h>

#include <string>

#include "book.h"
#include "books/booking_table.h"
#include "cash_book.h"
#include "journal/journal.h"
#include "pruefen/checker.h"
#include "pruefen/output.h"
#include "support/processes.h"
#include "support/storage_context.h"
#include "support/temp_dir.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;

using Ran = test::CommandRun;
const auto run = test::runCommand;

// The optional from fromYmd is dereferenced unchecked, so d has to be a day December has, 1 to 31.
Date day(int d) {
  return *Date::fromYmd(2026, 12, d);
}

// SetUp creates the table and its index before the journal starts on it; a test then adds entries
// in time order through book, opening and count, and checked() ends the journal before the
// companions read the files. The table and journal names are relative, while the readers get
// dir.path(), so the two must name the same directory.
class CashCompanions : public test::StorageFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(table.create("EA.DBF", bookingFields()));
    ASSERT_TRUE(table.buildIndex("EADAT.NTX"));
    journal.start(table);
  }
  // Sets the clock first, because the journal asks it for the time of the entry. The booking has
  // to be in the table before newBooking, which is handed nothing but the table. Net equals gross,
  // with no VAT and selector 1, so the amounts count in full.
  void book(Date d, int source, std::string_view text, double gross) {
    const std::string ymd = d.stored();
    // stored() gives the date as eight digits: 20261201 is cut into 2026, 12 and 01 and becomes
    // 2026-12-01T09:00:00.000+01:00, earlier than the evening counts of the same day.
    now =
        ymd.substr(0, 4) + "-" + ymd.substr(4, 2) + "-" + ymd.substr(6, 2) + "T09:00:00.000+01:00";
    test::appendBooking(table, d, source, text, gross, gross, 0, 1);
    journal.newBooking(table);
  }
  // Without a before value this is a first opening balance; with one it is a change and the entry
  // holds old and new. The clock is not moved, so the entry gets the time of the last book or
  // count.
  void opening(std::optional<journal::BalanceOn> before, journal::BalanceOn after) {
    journal.openingBalance(1, before, after);
  }
  // The amounts are passed on as text and not computed here, so a test can record an expected
  // amount that the books do not bear out.
  void count(const std::string& when, const char* expected, const char* counted,
             const char* difference) {
    now = when;
    journal.cashCount(1, journal::CountDetails{expected, counted, difference, {}, false, false},
                      std::nullopt);
  }
  // Ends and syncs the journal and closes the table before the checker opens the same files. The
  // fixture can take no more bookings afterwards, so a test calls this once, after its last entry.
  pruefen::Report checked() {
    journal.end(table);
    journal.sync();
    table.close();
    pruefen::Options o;
    o.directory = dir.path().string();
    return pruefen::check(o);
  }
  // Has to stand before journal: members are built in order of declaration and destroyed in
  // reverse, so the string that the journal's clock reads through this exists for as long as the
  // journal does.
  std::string now = "2026-12-01T08:00:00.000+01:00";
  journal::Journal journal{"EAPROT.LOG", "test", [this] { return now; }};
};

TEST_F(CashCompanions, CountsThatHoldPassEverywhere) {
  opening(std::nullopt, {"200.00", "2026-11-30"});
  book(day(1), 1, "VERKAUF", 50);
  book(day(1), 1, "PORTO", -20.5);
  book(day(1), 4, "BANK", 999);
  // 200.00 + 50.00 - 20.50 = 229.50. The 999 on source 4 stays out, because the count is for till
  // 1.
  count("2026-12-01T18:00:00.000+01:00", "229.50", "229.50", "0.00");
  book(day(2), 1, "VERKAUF", 10);
  count("2026-12-02T18:00:00.000+01:00", "239.50", "239.50", "0.00");
  const pruefen::Report r = checked();
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_TRUE(r.findings.empty()) << pruefen::reportText(r);
  const std::string text = pruefen::reportText(r);
  EXPECT_NE(text.find("Anfangsbestand Kasse 1: 200,00 EUR am Ende des 2026-11-30 "
                      "(Änderungsprotokoll)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Soll 229.50, Ist 229.50, Differenz 0.00"), std::string::npos) << text;

  const fs::path ledger = dir.path() / "b.journal";
  ASSERT_EQ(run(std::string(TAVO3_EXPORT_BINARY) + " hledger -C '" + dir.path().string() +
                "' -o '" + ledger.string() + "'")
                .status,
            0);
  // hledger checks the balance assertions while it reads the file, so status 0 already means that
  // both counts hold; 239.50 is the till after the second day's 10.00.
  const Ran bal = run("hledger -f '" + ledger.string() + "' bal Aktiva");
  EXPECT_EQ(bal.status, 0) << bal.out;
  EXPECT_NE(bal.out.find("239.50 EUR"), std::string::npos) << bal.out;

  // SQLite: the opening balance and the counts in tables of their own.
  const fs::path db = dir.path() / "b.db";
  ASSERT_EQ(run(std::string(TAVO3_EXPORT_BINARY) + " sqlite -C '" + dir.path().string() + "' -o '" +
                db.string() + "'")
                .status,
            0);
  const Ran rows = run("sqlite3 '" + db.string() +
                       "' 'SELECT kasse, datum, betrag_cent, herkunft FROM anfangsbestaende; "
                       "SELECT kasse, soll_cent, ist_cent, differenz_cent, gebucht FROM "
                       "kassenstuerze ORDER BY nr'");
  EXPECT_EQ(rows.status, 0) << rows.out;
  // Amounts are whole cents: 200.00 becomes 20000 and 229.50 becomes 22950. The closing 0 of each
  // count matches the false flags that count() passes.
  EXPECT_EQ(rows.out, "1|2026-11-30|20000|EAPROT.LOG\n1|22950|22950|0|0\n1|23950|23950|0|0\n");

  // gdpdu: both in files of their own, described in index.xml; csv: the
  // counts as a table of their own.
  const fs::path folder = dir.path() / "pruefung";
  ASSERT_EQ(run(std::string(TAVO3_EXPORT_BINARY) + " gdpdu -C '" + dir.path().string() + "' -o '" +
                folder.string() + "'")
                .status,
            0);
  EXPECT_EQ(test::readFile(folder / "anfangsbestaende.csv"),
            "KASSE;DATUM;BETRAG;HERKUNFT\r\n1;30.11.2026;200,00;\"EAPROT.LOG\"\r\n");
  const std::string counted = test::readFile(folder / "kassenstuerze.csv");
  // The search starts at the separator before the time, so the entry number in front of it is left
  // open here.
  EXPECT_NE(counted.find(";\"2026-12-01T18:00:00.000+01:00\";1;229,50;229,50;0,00;\"nein\";\r\n"),
            std::string::npos)
      << counted;
  const Ran tables = run("python3 " + std::string(TAVO3_EXPORT_TESTS) + "/check_gdpdu.py '" +
                         folder.string() + "'");
  EXPECT_EQ(tables.status, 0) << tables.out;
  EXPECT_NE(tables.out.find("kassenstuerze.csv"), std::string::npos) << tables.out;
  const Ran csv = run(std::string(TAVO3_EXPORT_BINARY) + " csv --kassenstuerze -C '" +
                      dir.path().string() + "'");
  EXPECT_EQ(csv.status, 0) << csv.out;
  EXPECT_NE(csv.out.find("Nr;Zeit;Kasse;Soll;Ist;Differenz;Gebucht;Satz\r\n"), std::string::npos)
      << csv.out;
  EXPECT_NE(csv.out.find(";2026-12-02T18:00:00.000+01:00;1;239,50;239,50;0,00;nein;\r\n"),
            std::string::npos)
      << csv.out;

  // The cash book: each day opens with the last one's close.
  const exporter::Book b = exporter::Book::load(dir.path());
  // Both ends of the range are included: the two days asked for give two entries in days.
  const exporter::CashBook cb = exporter::cashBookOf(b, 1, day(1), day(2));
  ASSERT_EQ(cb.days.size(), 2u);
  EXPECT_EQ(cb.periodOpening, 20000);
  EXPECT_EQ(cb.days[0].opening, 20000);
  EXPECT_EQ(cb.days[0].income, 5000);
  // The expense is held as a positive amount although PORTO was booked as -20.50, so the day
  // closes at 20000 + 5000 - 2050 = 22950.
  EXPECT_EQ(cb.days[0].expense, 2050);
  EXPECT_EQ(cb.days[0].closing, 22950);
  EXPECT_EQ(cb.days[0].lines.size(), 2u) << "the account's booking is not the till's";
  EXPECT_EQ(cb.days[0].counts.size(), 1u);
  EXPECT_EQ(cb.days[1].opening, 22950);
  EXPECT_EQ(cb.days[1].closing, 23950);
  EXPECT_EQ(cb.periodClosing, 23950);
  // Entries 1 start, 2 opening, 3 to 5 bookings, 6 count: entry 7 made it.
  EXPECT_EQ(cb.days[1].lines[0].number, 7u) << "the journal entry that made it";
}

// Separates what the two companions object to. The checker compares a count's expected amount with
// the books, so the first count passes there although money is short; hledger compares the counted
// amount and fails on it.
TEST_F(CashCompanions, ACountThatDoesNotHoldFailsHledgerAndAWrongExpectedIsAFinding) {
  opening(std::nullopt, {"100.00", "2026-11-30"});
  book(day(1), 1, "VERKAUF", 50);
  // 0.50 short and not booked: the books say 150.00, the till 149.50.
  count("2026-12-01T18:00:00.000+01:00", "150.00", "149.50", "-0.50");
  // An expected amount the books never had at that time.
  count("2026-12-01T19:00:00.000+01:00", "170.00", "170.00", "0.00");
  book(day(2), 1, "VERKAUF", 5);
  // Changed after bookings were made: a note with old and new.
  opening(journal::BalanceOn{"100.00", "2026-11-30"}, {"120.00", "2026-11-30"});
  const pruefen::Report r = checked();
  // One finding for three odd entries: the unbooked shortage of 0.50 and the changed opening
  // balance are not findings, the wrong expected amount is.
  ASSERT_EQ(r.findings.size(), 1u) << pruefen::reportText(r);
  // 100.00 + 50.00 = 150.00: the count is held against the opening balance recorded at its time,
  // not against the 120.00 that was entered later.
  EXPECT_NE(r.findings[0].message.find("sein Soll 170,00 EUR passt nicht zu den Buchungen bis "
                                       "dahin (150,00 EUR)"),
            std::string::npos)
      << r.findings[0].message;
  const std::string text = pruefen::reportText(r);
  EXPECT_NE(text.find("nach Buchungen geändert"), std::string::npos) << text;
  EXPECT_NE(text.find("alt 100,00 am 2026-11-30, neu 120,00 am 2026-11-30"), std::string::npos)
      << text;

  const fs::path ledger = dir.path() / "b.journal";
  ASSERT_EQ(run(std::string(TAVO3_EXPORT_BINARY) + " hledger -C '" + dir.path().string() +
                "' -o '" + ledger.string() + "'")
                .status,
            0);
  const Ran bal = run("hledger -f '" + ledger.string() + "' bal");
  // The books reach 150.00 where the first count asserts 149.50, so hledger stops with an error
  // that names the asserted amount.
  EXPECT_NE(bal.status, 0) << bal.out;
  EXPECT_NE(bal.out.find("149.50"), std::string::npos) << bal.out;
}

TEST_F(CashCompanions, TheOptionWinsOverTheJournalAndTheReportSaysSo) {
  opening(std::nullopt, {"10.00", "2026-11-30"});
  book(day(1), 1, "PORTO", -30);
  // The steps of checked() are written out because the same finished files are checked twice with
  // different options, and the journal is to be ended once.
  journal.end(table);
  journal.sync();
  table.close();
  pruefen::Options o;
  o.directory = dir.path().string();
  const pruefen::Report fromJournal = pruefen::check(o);
  ASSERT_EQ(fromJournal.findings.size(), 1u) << pruefen::reportText(fromJournal);
  // 10.00 - 30.00 = -20.00: with the journal's opening balance the till goes below zero.
  EXPECT_NE(fromJournal.findings[0].message.find("bei -20,00 EUR"), std::string::npos);
  // Index 0 is Kasse 1. With 5000 cents the till ends at 50.00 - 30.00 = 20.00 and the finding
  // goes; openingGiven is set with the amount to mark it as given.
  o.cash.openingCents[0] = 5000;
  o.cash.openingGiven[0] = true;
  const pruefen::Report fromOption = pruefen::check(o);
  EXPECT_TRUE(fromOption.findings.empty()) << pruefen::reportText(fromOption);
  EXPECT_NE(pruefen::reportText(fromOption)
                .find("Anfangsbestand Kasse 1: 50,00 EUR (--anfangsbestand); das Protokoll "
                      "nennt 10.00 am 2026-11-30"),
            std::string::npos)
      << pruefen::reportText(fromOption);
}

}  // namespace
}  // namespace tavo3
