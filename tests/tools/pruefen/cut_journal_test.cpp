// A journal cut at a line boundary or emptied after the program ended: the
// end the program noted beside the journal is gone from it, a finding
// before the next start and, recorded by that start, for good after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "books/booking_table.h"
#include "journal/journal.h"
#include "pruefen/checker.h"
#include "pruefen/output.h"
#include "support/storage_context.h"

namespace tavo3::pruefen {
namespace {

namespace fs = std::filesystem;

class CutJournal : public test::StorageFixture {
 protected:
  // One run of the program: start, the bookings, the end; `ends` false: it
  // stops without its end, as a crash does.
  void run(int bookings, bool ends = true) {
    ASSERT_TRUE(fs::exists("EA.DBF") ? table.open("EA.DBF")
                                     : table.create("EA.DBF", bookingFields()));
    journal::Journal j("EAPROT.LOG", "test", [] { return "2026-12-01T09:00:00.000+01:00"; });
    j.start(table);
    for (int i = 0; i < bookings; ++i) {
      test::appendBooking(table, *Date::fromYmd(2026, 12, 1), 4, "MIETE", -10, -10, 0, 0);
      j.newBooking(table);
    }
    j.sync();
    if (ends) j.end(table);
    table.close();
  }
  // The journal without its last `lines` lines.
  static void cut(int lines) {
    std::string text = test::readFile("EAPROT.LOG");
    for (int i = 0; i < lines; ++i)
      text.erase(text.rfind('\n', text.size() - 2) + 1);
    test::writeFile("EAPROT.LOG", text);
  }
  std::string cutFindings() {
    Options o;
    o.directory = dir.path().string();
    const Report r = check(o);
    if (!r.error.empty()) return r.error;
    // The lines of the report as the user reads them.
    std::string out;
    std::istringstream text(reportText(r));
    for (std::string line; std::getline(text, line);)
      if (line.find("EAENDE.TXT") != std::string::npos) out += line + "\n";
    return out;
  }
};

TEST_F(CutJournal, AnEndedJournalAndOneWhoseLastRunDidNotEndAreNoFinding) {
  run(2);
  EXPECT_EQ(test::readFile("EAENDE.TXT").substr(0, 24), "tavo3 Protokollende 1\n4 ");
  EXPECT_EQ(cutFindings(), "");
  run(1, false);  // the next run stops without its end
  EXPECT_EQ(cutFindings(), "");
  run(0);  // its start explains the interruption
  EXPECT_EQ(cutFindings(), "");
}

TEST_F(CutJournal, ACutOrEmptiedJournalIsAFindingBeforeAndAfterTheNextStart) {
  // A finding of the whole journal names no line: nothing stands between
  // its area and its text.
  const std::string gone =
      "  [Protokoll] das Protokoll endet vor dem Eintrag Nr. 4, den das letzte Programmende in "
      "EAENDE.TXT "
      "festhielt: es wurde gekürzt oder geleert\n";
  const struct {
    const char* what;
    void (*tamper)();
    std::string before;  // what the checker says before the next start (a part of it)
  } cases[] = {
      {"its end cut away", [] { cut(1); }, gone},
      {"its last booking and end cut away", [] { cut(2); }, gone},
      {"emptied", [] { test::writeFile("EAPROT.LOG", ""); }, gone},
      // No journal to check: the checker says so, as it always did.
      {"removed", [] { fs::remove("EAPROT.LOG"); }, "steht kein Änderungsprotokoll EAPROT.LOG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("EA.DBF");
    fs::remove("EAPROT.LOG");
    fs::remove("EAENDE.TXT");
    run(2);  // entries 1 to 4, the end is 4
    c.tamper();
    const std::string before = cutFindings();
    EXPECT_NE(before.find(c.before), std::string::npos) << before;
    run(1);  // the next start records what it found; its end notes a new end
    const std::string after = cutFindings();
    EXPECT_NE(after.find("beim Start endete das Protokoll vor dem Programmende Nr. 4, das "
                         "EAENDE.TXT festhielt: es wurde gekürzt oder geleert"),
              std::string::npos)
        << after;
    EXPECT_EQ(after.find("das Protokoll endet vor dem Eintrag"), std::string::npos) << after;
  }
}

}  // namespace
}  // namespace tavo3::pruefen
