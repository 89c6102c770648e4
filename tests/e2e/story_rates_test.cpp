// A rate changed for a while, in a real terminal: rate 3 set from 19 % to
// 16 % in the VAT dialog, a sale booked at it, the rate set back, another
// sale, ENDE. The exports hand over 16 % for that sale and 19 % for the
// others (read back by python's csv module, hledger, sqlite3 and xmllint),
// DATEV stops and names it until a rule of the account mapping books it, the
// checker passes; then its VAT is altered outside and the checker names it.
// A sale at 16 % on 15.08.2020, when 16 % was the German rate, goes to the
// automatic revenue account without a stop.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/story_commands.h"
#include "support/stored_files.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::exporter;
using test::Ran;
using test::runIn;
using test::Shop;
using test::TmuxSession;

const std::string kScripts = TAVO3_EXPORT_TESTS;

struct Today {
  std::string german;  // 01.01.2027
  std::string ddmm;    // 0101, the DATEV Belegdatum
  std::string year;
};

Today today() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char german[16], ddmm[8], year[8];
  std::strftime(german, sizeof german, "%d.%m.%Y", &tm);
  std::strftime(ddmm, sizeof ddmm, "%d%m", &tm);
  std::strftime(year, sizeof year, "%Y", &tm);
  return {german, ddmm, year};
}

// Organisationsdaten, MWST-Sätze: each rate typed, or kept with Enter where
// it is empty; then back to the main menu.
void setRates(TmuxSession& s, Shop& shop, const std::vector<std::string>& rates) {
  s.sendText("O");
  ASSERT_TRUE(s.waitFor("S Y S T E M -", 10, 15)) << s.dump();
  shop.settle();
  s.sendText("M");
  ASSERT_TRUE(s.waitFor("MEHRWERTSTEUER", 7, 14)) << s.dump();
  shop.settle();
  for (const std::string& rate : rates) {
    if (!rate.empty()) s.sendText(rate);
    s.sendKeys({"Enter"});
  }
  ASSERT_TRUE(s.waitFor("Tragen Sie hier Ihre", 9, 49)) << s.dump();
  shop.settle();
  s.sendText("Z");
  shop.atMainMenu();
}

// The VAT rate the folder shows for the current booking.
std::string shownRate(const TmuxSession& s) {
  return s.textAt(16, 21, 12);
}

class RateStoryE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemData sys = test::oneRegister();
    sys.rates[0] = Number::integer(0);
    sys.rates[1] = Number::integer(7);
    sys.rates[2] = Number::integer(19);
    test::writeSystemData(dir.path(), sys);
  }

  // A sale at 19 %, rate 3 set to 16 %, a sale at it (dated `date` as
  // typed, empty: today), rate 3 back to 19 %, a sale at 19 %, ENDE.
  void keepTheBooks(const std::string& date) {
    TmuxSession s(dir.path());
    Shop shop(s);
    shop.start(false);
    shop.openFolder(true, 1);
    shop.book("", 'B', "", "119", "3");
    shop.closeFolder(true);
    ASSERT_NO_FATAL_FAILURE(setRates(s, shop, {"", "", "16"}));
    shop.openFolder(true, 1);
    shop.book(date, 'S', "WARE ZU 16", "116", "3");
    EXPECT_EQ(shownRate(s), "        16.0");
    shop.closeFolder(true);
    ASSERT_NO_FATAL_FAILURE(setRates(s, shop, {"", "", "19"}));
    shop.openFolder(true, 1);
    shop.book("", 'S', "WARE ZU 19", "238", "3");
    EXPECT_EQ(shownRate(s), "        19.0");
    shop.closeFolder(true);
    ASSERT_EQ(shop.ende(), 0) << s.stderrText();
  }

  Ran datev(const std::string& year, const std::string& more = "") {
    return exporter(dir.path(), "datev --berater 1234567 --mandant 42 --jahr " + year + " " + more);
  }

  test::TempDir dir;
};

TEST_F(RateStoryE2E, TheSaleAtSixteenPercentKeepsItsRateEverywhere) {
  ASSERT_NO_FATAL_FAILURE(keepTheBooks(""));
  const Today day = today();

  // The sale stores what was booked; the dialog's changes are journalled
  // when they are stored, not only at ENDE.
  const auto img = test::readDbf(dir.path() / "EA.DBF");
  ASSERT_EQ(img.count, 3u);
  EXPECT_EQ(img.booking(1).text, "WARE ZU 16          ");
  EXPECT_EQ(img.booking(1).brutto, "      116.00");
  EXPECT_EQ(img.booking(1).netto, "      100.00");
  EXPECT_EQ(img.booking(1).bmwst, "       16.00");
  EXPECT_EQ(img.booking(1).mwst, "3");
  const std::string journal = test::readFile(dir.path() / "EAPROT.LOG");
  std::size_t changes = 0;
  for (std::size_t at = 0; (at = journal.find("\"art\":\"systemdaten\"", at)) != std::string::npos;
       ++at)
    ++changes;
  EXPECT_EQ(changes, 2u) << journal;

  // csv through python's csv module: the rate column of each sale.
  ASSERT_EQ(exporter(dir.path(), "csv -o buchungen.csv").status, 0);
  const Ran csv = runIn(dir.path(), "python3 " + kScripts + "/read_csv.py buchungen.csv");
  ASSERT_EQ(csv.status, 0) << csv.err;
  for (const char* row : {"|BARVERKAUF|119,00|100,00|19,00|19,0|nein|1|",
                          "|WARE ZU 16|116,00|100,00|16,00|16,0|nein|2|",
                          "|WARE ZU 19|238,00|200,00|38,00|19,0|nein|3|"})
    EXPECT_NE(csv.out.find(day.german + "|1|Kasse 1|Einnahme" + row), std::string::npos)
        << row << "\n"
        << csv.out;

  // hledger's balances: net and VAT on the accounts of each booked rate.
  ASSERT_EQ(exporter(dir.path(), "hledger -o buch.journal").status, 0);
  const Ran bal =
      runIn(dir.path(), "hledger -f buch.journal bal --no-total -N Erlöse Umsatzsteuer");
  ASSERT_EQ(bal.status, 0) << bal.err;
  for (const char* line : {"-100.00 EUR  Erlöse:16 %", "-300.00 EUR  Erlöse:19 %",
                           "-16.00 EUR  Umsatzsteuer:16 %", "-57.00 EUR  Umsatzsteuer:19 %"})
    EXPECT_NE(bal.out.find(line), std::string::npos) << line << "\n" << bal.out;

  // SQLite: the rate each booking was booked at, beside its selector.
  ASSERT_EQ(exporter(dir.path(), "sqlite -o buch.db").status, 0);
  const Ran q = runIn(dir.path(),
                      "sqlite3 buch.db \"select satz, text, mwst, satz_gebucht_zehntel "
                      "from buchungen order by satz\"");
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.out,
            "1|BARVERKAUF|3|190\n"
            "2|WARE ZU 16|3|160\n"
            "3|WARE ZU 19|3|190\n");
  // ... and each change of rate 3 with the entry that made it.
  const Ran history =
      runIn(dir.path(),
            "sqlite3 buch.db \"select mwst, printf('%.1f', satz_vorher), printf('%.1f', "
            "satz) from steuersatzverlauf order by nr\"");
  ASSERT_EQ(history.status, 0) << history.err;
  EXPECT_EQ(history.out, "3|19.0|16.0\n3|16.0|19.0\n");

  // gdpdu: index.xml valid against its DTD, each booking's booked rate read
  // by python's csv module, and the history of rate 3.
  ASSERT_EQ(exporter(dir.path(), "gdpdu -o pruefung").status, 0);
  const Ran valid = runIn(dir.path() / "pruefung", "xmllint --noout --valid index.xml");
  EXPECT_EQ(valid.status, 0) << valid.err;
  const Ran booked = runIn(
      dir.path() / "pruefung",
      "python3 -c \"import csv,sys; r=list(csv.DictReader(open('buchungen.csv', encoding='utf-8', "
      "newline=''), delimiter=';')); print(' / '.join(x['TEXT'] + ' ' + x['SATZ_GEBUCHT'] for x "
      "in r))\"");
  ASSERT_EQ(booked.status, 0) << booked.err;
  EXPECT_EQ(booked.out, "BARVERKAUF 19,0 / WARE ZU 16 16,0 / WARE ZU 19 19,0\n");
  const Ran rates = runIn(
      dir.path() / "pruefung",
      "python3 -c \"import csv; print(' '.join(x['SATZ'] for x in csv.DictReader(open("
      "'steuersatzverlauf.csv', encoding='utf-8', newline=''), delimiter=';') if x['MWST'] == "
      "'3'))\"");
  ASSERT_EQ(rates.status, 0) << rates.err;
  EXPECT_EQ(rates.out, "19,0 16,0 19,0\n");

  // DATEV: 16 % is no German rate this year; the batch stops, names the
  // booking and leaves no file.
  const Ran refused = datev(day.year, "-o EXTF_Kassenbuch.csv");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "tavo3-export: Die Buchung Satz 2 vom " + day.german +
                " (\u201EWARE ZU 16\u201C, 116,00) ist zu 16 % gebucht, der an ihrem Tag kein "
                "deutscher Steuersatz war; die vorgeschlagenen Konten rechneten mit einem anderen "
                "Satz. Bitte die Buchung berichtigen (V) oder für den Satz oder die Buchung "
                "eigene Konten in der Kontenzuordnung angeben (--konten).\n");
  EXPECT_FALSE(fs::exists(dir.path() / "EXTF_Kassenbuch.csv"));

  // A rule of the mapping books it on its own account and key; the others
  // go to the automatic account of 19 %.
  test::writeFile(dir.path() / "konten.toml",
                  "[[regeln]]\ntext = \"WARE ZU 16\"\nnur = \"einnahmen\"\nkonto = 8200\n"
                  "bu = \"40\"\n");
  const Ran ruled = datev(day.year, "--konten konten.toml -o EXTF_Kassenbuch.csv");
  ASSERT_EQ(ruled.status, 0) << ruled.err;
  const Ran shape =
      runIn(dir.path(), "python3 " + kScripts + "/check_datev.py EXTF_Kassenbuch.csv");
  EXPECT_EQ(shape.status, 0) << shape.out << shape.err;
  EXPECT_EQ(shape.out, "3 bookings ok\n");
  const std::string batch = test::readFile(dir.path() / "EXTF_Kassenbuch.csv");
  for (const std::string& line : {"\r\n116,00;\"S\";\"EUR\";;;;1000;8200;\"40\";" + day.ddmm + ";",
                                  "\r\n119,00;\"S\";\"EUR\";;;;1000;8400;\"\";" + day.ddmm + ";",
                                  "\r\n238,00;\"S\";\"EUR\";;;;1000;8400;\"\";" + day.ddmm + ";"})
    EXPECT_NE(batch.find(line), std::string::npos) << line << "\n" << batch;

  // The checker passes the books as kept.
  const Ran clean = test::checker(dir.path());
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_NE(clean.out.find("Ergebnis: keine Befunde."), std::string::npos) << clean.out;
}

// The sale's VAT written over in EA.DBF by another program: 18,52 is what
// 19 % of 116,00 would be.
class AlteredVatE2E : public RateStoryE2E {
 protected:
  void SetUp() override {
    RateStoryE2E::SetUp();
    ASSERT_NO_FATAL_FAILURE(keepTheBooks(""));
    std::string bytes = test::readFile(dir.path() / "EA.DBF");
    const std::size_t bmwst = test::bookingRecordOffset(2) + 1 + 8 + 1 + 20 + 12 + 12;
    ASSERT_EQ(bytes.substr(bmwst, 12), "       16.00");
    bytes.replace(bmwst, 12, "       18.52");
    test::writeFile(dir.path() / "EA.DBF", bytes);
  }

  // The checker's findings about the sale (record 2), area and message.
  std::vector<std::string> findingsOfTheSale() {
    const Ran r = test::checker(dir.path(), "--json");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const auto report = nlohmann::json::parse(r.out, nullptr, false);
    std::vector<std::string> about;
    if (report.is_discarded()) return about;
    for (const auto& f : report["befunde"])
      if (f["satz"] == 2)
        about.push_back(f["bereich"].get<std::string>() + ": " + f["meldung"].get<std::string>());
    return about;
  }

  // The next start, its notice of the outside change answered, ENDE.
  void startOnce() { EXPECT_EQ(test::nextStart(dir.path()), test::kOutsideChange); }
};

// As a difference from the journal before the next start, as an outside
// change that start recorded afterwards; and each time as amounts that do
// not add up.
TEST_F(AlteredVatE2E, TheCheckerNamesTheSaleBeforeAndAfterTheNextStart) {
  const std::string amounts =
      "Beträge: BRUTTO 116,00, NETTO 100,00, BMWST 18,52: BRUTTO ist nicht NETTO + BMWST";
  EXPECT_EQ(
      findingsOfTheSale(),
      (std::vector<std::string>{
          "Abgleich: EA.DBF weicht vom Protokoll ab: BMWST \"16.00\" -> \"18.52\"", amounts}));
  ASSERT_NO_FATAL_FAILURE(startOnce());
  EXPECT_EQ(findingsOfTheSale(),
            (std::vector<std::string>{"Protokoll: Eintrag Nr. 8: beim Start von außen geändert "
                                      "vorgefunden: BMWST \"16.00\" -> \"18.52\"",
                                      amounts}));
}

// The sale made over to 19 % (NETTO 97,48, BMWST 18,52) in EA.DBF and in
// its journal entry alike, the chain computed anew: table and journal agree,
// gross is net plus VAT, but the VAT is not that of 16 %, the rate in force
// when the program booked it, and the checker says so.
class ForgedSaleE2E : public RateStoryE2E {
 protected:
  void SetUp() override {
    RateStoryE2E::SetUp();
    ASSERT_NO_FATAL_FAILURE(keepTheBooks(""));
    std::string bytes = test::readFile(dir.path() / "EA.DBF");
    const std::size_t netto = test::bookingRecordOffset(2) + 1 + 8 + 1 + 20 + 12;
    ASSERT_EQ(bytes.substr(netto, 24), "      100.00       16.00");
    bytes.replace(netto, 24, "       97.48       18.52");
    test::writeFile(dir.path() / "EA.DBF", bytes);
    std::string journal = test::readFile(dir.path() / "EAPROT.LOG");
    const std::string booked = "\"NETTO\":\"100.00\",\"BMWST\":\"16.00\"";
    const std::size_t at = journal.find(booked, journal.find("WARE ZU 16"));
    ASSERT_NE(at, std::string::npos) << journal;
    journal.replace(at, booked.size(), "\"NETTO\":\"97.48\",\"BMWST\":\"18.52\"");
    test::writeFile(dir.path() / "EAPROT.LOG", journal);
    ASSERT_TRUE(test::rechainJournal(dir.path()));
  }
};

TEST_F(ForgedSaleE2E, TheCheckerNamesTheRateTheSaleWasBookedAt) {
  const Ran r = test::checker(dir.path(), "--json");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const auto report = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << r.out;
  EXPECT_TRUE(report["kette_intakt"].get<bool>()) << r.out;
  std::vector<std::string> about;
  for (const auto& f : report["befunde"])
    if (f["satz"] == 2)
      about.push_back(f["bereich"].get<std::string>() + ": " + f["meldung"].get<std::string>());
  bool namesTheRate = false;
  for (const std::string& f : about)
    namesTheRate |= f.rfind("Abgleich", 0) != 0 && f.find("16 %") != std::string::npos;
  EXPECT_TRUE(namesTheRate) << ::testing::PrintToString(about);
}

// 16 % on 15.08.2020 was the German rate of that day: the suggested
// automatic revenue account takes the sale, and nothing stops.
TEST_F(RateStoryE2E, SixteenPercentInAugust2020GoesToTheAutomaticAccount) {
  ASSERT_NO_FATAL_FAILURE(keepTheBooks("150820"));
  const auto img = test::readDbf(dir.path() / "EA.DBF");
  ASSERT_EQ(img.count, 3u);
  EXPECT_EQ(img.booking(1).datum, "20200815");
  const Ran y2020 = datev("2020", "-o EXTF_2020.csv");
  ASSERT_EQ(y2020.status, 0) << y2020.err;
  const Ran shape = runIn(dir.path(), "python3 " + kScripts + "/check_datev.py EXTF_2020.csv");
  EXPECT_EQ(shape.status, 0) << shape.out << shape.err;
  EXPECT_EQ(shape.out, "1 bookings ok\n");
  EXPECT_NE(test::readFile(dir.path() / "EXTF_2020.csv")
                .find("\r\n116,00;\"S\";\"EUR\";;;;1000;8400;\"\";1508;"),
            std::string::npos);
  // Booked today for a day long past: the checker's default deadline would
  // rightly call it late, so it is given one that covers it.
  const Ran clean = test::checker(dir.path(), "--frist 10000");
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
}

}  // namespace
}  // namespace tavo3
