// The booking table over the storage table: a file it cannot have goes to
// the open-error dialog and is asked for again while the dialog says so;
// the layout follows what is open.
#include "books/booking_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/storage_context.h"

namespace tavo3::test {
namespace {

namespace fs = std::filesystem;

// Ends on every failure but a file that cannot be had; there it notes the
// command and the file, runs the step the test gives for that turn and
// answers as it says (past the steps given: give up).
class DialogHandlers : public ErrorHandlers {
 public:
  struct Turn {
    std::function<void()> before;
    bool again;
  };
  std::vector<Turn> turns;
  std::vector<std::string> asked;  // "USE EA.DBF", ...

  void undefError(const Where& w, std::string_view info, std::string_view name) override {
    throw ProgramEnd{1, errorLine(w, info, name)};
  }
  void miscError(const Where& w, std::string_view info) override {
    throw ProgramEnd{1, errorLine(w, info)};
  }
  bool openError(const Where&, std::string_view command, std::string_view file) override {
    asked.push_back(std::string(command) + " " + std::string(file));
    if (asked.size() > turns.size()) return false;
    const Turn& t = turns[asked.size() - 1];
    if (t.before) t.before();
    return t.again;
  }
  void dbError(const Where&, std::string_view) override {}
  bool printError(const Where&) override { return false; }
};

class BookingTableTest : public ::testing::Test {
 protected:
  Environment environment() {
    return Environment{[this]() -> ErrorHandlers& { return handlers; },
                       [this]() -> const Where& { return where; },
                       [] { return *Date::fromYmd(2026, 12, 22); }};
  }
  // A table of the program's layout with one booking, made beside the test
  // under `name`.
  void makeTable(const std::string& name) {
    StorageContext other;
    BookingTable t(other.environment());
    ASSERT_TRUE(t.create(name, bookingFields()));
    appendBooking(t, *Date::fromYmd(2026, 3, 1), 4, "MIETE", -119, -100, -19, 2);
  }

  TempDir dir;
  DialogHandlers handlers;
  Where where;
};

TEST_F(BookingTableTest, AFileThatIsNotThereIsAskedForAgainUntilTheDialogGivesUp) {
  BookingTable t(environment());
  handlers.turns = {{{}, true}, {{}, true}};
  EXPECT_FALSE(t.open("EA.DBF"));
  EXPECT_EQ(handlers.asked, (std::vector<std::string>{"USE EA.DBF", "USE EA.DBF", "USE EA.DBF"}));
  EXPECT_FALSE(t.isOpen());
  EXPECT_EQ(t.layout().number(BookingField::Date), -1);
}

TEST_F(BookingTableTest, AFileThatTurnsUpWhileTheDialogAsksIsOpenedWithItsLayout) {
  makeTable("ELSEWHERE.DBF");
  BookingTable t(environment());
  handlers.turns = {{[] { fs::rename("ELSEWHERE.DBF", "EA.DBF"); }, true}};
  ASSERT_TRUE(t.open("EA.DBF"));
  EXPECT_EQ(handlers.asked, (std::vector<std::string>{"USE EA.DBF"}));
  EXPECT_EQ(t.layout().number(BookingField::Source), 1);
  t.goTop();
  EXPECT_EQ(t.number(BookingField::Source).value(), 4);
  EXPECT_EQ(t.number(BookingField::Gross).value(), -119);
}

TEST_F(BookingTableTest, TheSightWhileOpeningIsForThatOpenAskedForAgainAndNoOther) {
  makeTable("ELSEWHERE.DBF");
  int seen = 0;
  const OpeningSight sight{{}, [&](std::string_view records) {
                             seen += static_cast<int>(records.size() / kBookingRecordBytes);
                           }};
  // Asked for again, the open that turned up sees the records.
  BookingTable t(environment());
  handlers.turns = {{[] { fs::rename("ELSEWHERE.DBF", "EA.DBF"); }, true}};
  t.seeWhileOpening(sight);
  ASSERT_TRUE(t.open("EA.DBF"));
  EXPECT_TRUE(t.sawAllRecords());
  EXPECT_EQ(seen, 1);
  t.close();
  // Given up, the next open sees nothing.
  seen = 0;
  handlers.asked.clear();
  handlers.turns.clear();
  t.seeWhileOpening(sight);
  EXPECT_FALSE(t.open("FEHLT.DBF"));
  ASSERT_TRUE(t.open("EA.DBF"));
  EXPECT_FALSE(t.sawAllRecords());
  EXPECT_EQ(seen, 0);
}

TEST_F(BookingTableTest, AnIndexThatCannotBeWrittenIsAskedForAgainAndThenWritten) {
  makeTable("EA.DBF");
  BookingTable t(environment());
  ASSERT_TRUE(t.open("EA.DBF"));
  handlers.turns = {{[] { fs::create_directory("NEU"); }, true}};
  EXPECT_TRUE(t.buildIndex("NEU/EADAT.NTX"));
  EXPECT_EQ(handlers.asked, (std::vector<std::string>{"INDEX NEU/EADAT.NTX"}));
  EXPECT_TRUE(fs::exists("NEU/EADAT.NTX"));
  EXPECT_TRUE(t.indexed());
  // Given up, the table is still in the index's order, its file unwritten.
  handlers.asked.clear();
  handlers.turns.clear();
  EXPECT_FALSE(t.setIndex("FEHLT/EADAT.NTX"));
  EXPECT_EQ(handlers.asked, (std::vector<std::string>{"INDEX FEHLT/EADAT.NTX"}));
  EXPECT_TRUE(t.indexed());
  EXPECT_FALSE(t.eof());
}

TEST_F(BookingTableTest, ATableThatCannotBeMadeIsAskedForAgainAndThenMade) {
  BookingTable t(environment());
  handlers.turns = {{[] { fs::create_directory("NEU"); }, true}};
  ASSERT_TRUE(t.create("NEU/EA.DBF", bookingFields()));
  EXPECT_EQ(handlers.asked, (std::vector<std::string>{"CREATE NEU/EA.DBF"}));
  EXPECT_TRUE(t.isOpen());
  EXPECT_EQ(t.layout().number(BookingField::Vat), 5);
  // Given up: nothing is open.
  handlers.asked.clear();
  handlers.turns.clear();
  EXPECT_FALSE(t.create("FEHLT/EA.DBF", bookingFields()));
  EXPECT_EQ(handlers.asked, (std::vector<std::string>{"CREATE FEHLT/EA.DBF"}));
  EXPECT_FALSE(t.isOpen());
}

TEST_F(BookingTableTest, TheLayoutIsFoundAtEachOpenAndGoneAtClose) {
  const std::vector<FieldDef> reordered{{"TEXT", 'C', 20, 0},
                                        {"EXTRA", 'C', 3, 0},
                                        {"DATUM", 'D', 8, 0},
                                        {"QUELLE", 'N', 1, 0},
                                        {"BRUTTO", 'N', 12, 2}};
  BookingTable t(environment());
  ASSERT_TRUE(t.create("OTHER.DBF", reordered));
  EXPECT_EQ(t.layout().number(BookingField::Text), 0);
  EXPECT_EQ(t.layout().number(BookingField::Source), 3);
  EXPECT_EQ(t.layout().number(BookingField::Net), -1);
  EXPECT_EQ(t.layout().misfit(), BookingField::Net);
  t.close();
  EXPECT_EQ(t.layout().number(BookingField::Text), -1);
  ASSERT_TRUE(t.create("EA.DBF", bookingFields()));
  EXPECT_EQ(t.layout().number(BookingField::Text), 2);
  EXPECT_FALSE(t.layout().misfit());
}

}  // namespace
}  // namespace tavo3::test
