// The booking table's creation, the start-up steps that make table and
// index present, the reorganisation notice, and file names without regard
// to case.
#include "books/booking_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/context/table_setup.h"
#include "base/color.h"
#include "support/run_context.h"

namespace tavo3::test {
namespace {

namespace fs = std::filesystem;

// Comparing the whole set of names also catches scratch files left behind and names whose case has
// changed.
std::set<std::string> filesHere() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator("."))
    names.insert(e.path().filename().string());
  return names;
}

// One 32-byte field descriptor of a DBF header: name from byte 0, type at 11, width at 16,
// decimals at 17, zeros elsewhere. Replacing as many bytes as the name has keeps the length at 32.
std::string descriptor(const std::string& name, char type, int width, int decimals) {
  std::string d(32, '\0');
  d.replace(0, name.size(), name);
  d[11] = type;
  d[16] = static_cast<char>(width);
  d[17] = static_cast<char>(decimals);
  return d;
}

class BookingTableTest : public RunFixture {
 protected:
  // The new record stays the current one, which the reorganisation test uses to delete the booking
  // it added last.
  void addBooking(Date d, const std::string& text) {
    table.appendBlank();
    table.store("DATUM", d);
    table.store("TEXT", text);
  }
  // Walks the table in its current order, by index when one is set. Each text is cut at its first
  // blank to drop the padding, so test bookings need one-word texts.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (table.goTop(); !table.eof(); table.skip()) {
      std::string t = table.text("TEXT");
      out.push_back(t.substr(0, t.find(' ')));
    }
    return out;
  }
  // Compares all four rows with their blanks. Tests that expect no notice clear the screen first,
  // so that an earlier one cannot count.
  bool zeitShown() const {
    return textAt(12, 53, 20) == " Einen Moment bitte " &&
           textAt(13, 53, 20) == "    -----------     " &&
           textAt(14, 53, 20) == "  Ich organisiere   " &&
           textAt(15, 53, 20) == "  Ihre Daten neu!   ";
  }
};

TEST_F(BookingTableTest, NewTableIsThe259ByteEmptyTableAndTheStructureFileIsGone) {
  ASSERT_TRUE(createBookingTable(con.environment(), table, "EA.DBF"));
  EXPECT_TRUE(table.isOpen());
  EXPECT_EQ(table.recCount(), 0u);
  table.close();

  std::string expected(32, '\0');
  expected[0] = 0x03;
  expected[1] = 26;  // 22.12.2026, the scripted clock's today
  expected[2] = 12;
  expected[3] = 22;
  // The header length, low byte first: 32 bytes, seven descriptors of 32 and two closing bytes
  // make 258, stored as 2 and 1.
  expected[8] = static_cast<char>(258 & 0xFF);
  expected[9] = static_cast<char>(258 >> 8);
  // The record length: one byte for the deletion mark plus the widths 8 + 1 + 20 + 12 + 12 + 12 +
  // 1.
  expected[10] = 67;
  expected += descriptor("DATUM", 'D', 8, 0) + descriptor("QUELLE", 'N', 1, 0) +
              descriptor("TEXT", 'C', 20, 0) + descriptor("BRUTTO", 'N', 12, 2) +
              descriptor("NETTO", 'N', 12, 2) + descriptor("BMWST", 'N', 12, 2) +
              descriptor("MWST", 'N', 1, 0);
  // The header's two closing bytes and the end-of-file mark, which brings the file to 259 bytes.
  // The explicit length is needed because the zero byte would otherwise end the string.
  expected += std::string("\x0D\x00\x1A", 3);
  const std::string got = readFile("EA.DBF");
  EXPECT_EQ(got.size(), 259u);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(filesHere(), std::set<std::string>{"EA.DBF"});
}

// The structure file is the program's own scratch file: a link planted under
// its name is not written through, whichever file it points to.
TEST_F(BookingTableTest, ALinkPlantedAsTheStructureFileIsNotWrittenThrough) {
  writeFile("victim", "precious");
  fs::create_symlink("victim", "TEMP.DBF");
  ASSERT_TRUE(createBookingTable(con.environment(), table, "EA.DBF"));
  EXPECT_EQ(table.recCount(), 0u);
  table.close();
  EXPECT_EQ(readFile("victim"), "precious");
  EXPECT_EQ(readFile("EA.DBF").size(), 259u);
  // The link itself must be gone too, while the file it pointed to remains.
  EXPECT_EQ(filesHere(), (std::set<std::string>{"EA.DBF", "victim"}));
}

TEST_F(BookingTableTest, EmptyDirectoryGetsTableAndIndexWithTheNotice) {
  openBookingTable(app);
  EXPECT_TRUE(zeitShown());
  EXPECT_TRUE(table.isOpen());
  EXPECT_TRUE(table.indexed());
  EXPECT_TRUE(table.eof());
  EXPECT_EQ(filesHere(), (std::set<std::string>{"EA.DBF", "EADAT.NTX"}));
}

TEST_F(BookingTableTest, ExistingTableWithoutIndexGetsOneAndNoNotice) {
  ASSERT_TRUE(createBookingTable(con.environment(), table, "ea.dbf"));
  // Appended with the later date first, so the order expected below can come only from the date
  // index and not from the record order.
  addBooking(*Date::fromYmd(2026, 3, 2), "LATER");
  addBooking(*Date::fromYmd(2026, 3, 1), "EARLIER");
  table.close();
  con.clearScreen();

  openBookingTable(app);
  EXPECT_FALSE(zeitShown());
  EXPECT_EQ(texts(), (std::vector<std::string>{"EARLIER", "LATER"}));
  EXPECT_EQ(table.path(), "ea.dbf");  // the file there, never a second one beside it
  EXPECT_EQ(filesHere(), (std::set<std::string>{"ea.dbf", "EADAT.NTX"}));
}

TEST_F(BookingTableTest, ExistingIndexIsUsedUnderItsOwnName) {
  openBookingTable(app);
  addBooking(*Date::fromYmd(2026, 3, 1), "B");
  addBooking(*Date::fromYmd(2026, 3, 1), "A");
  table.goTop();
  table.skip();  // A
  // Stores the date the record already has. Both bookings share that date, and A must still come
  // after B.
  table.store("DATUM", *Date::fromYmd(2026, 3, 1));
  table.close();
  fs::rename("EADAT.NTX", "eadat.ntx");
  const std::string index = readFile("eadat.ntx");

  openBookingTable(app);
  EXPECT_EQ(texts(), (std::vector<std::string>{"B", "A"}));
  table.close();
  EXPECT_EQ(filesHere(), (std::set<std::string>{"EA.DBF", "eadat.ntx"}));
  // Equal bytes show that the index was taken as it stood under its lower-case name; the file list
  // above shows that no second one was made.
  EXPECT_EQ(readFile("eadat.ntx"), index);
}

TEST_F(BookingTableTest, AnIndexLeftWithoutItsTableIsReplaced) {
  openBookingTable(app);
  addBooking(*Date::fromYmd(2026, 3, 1), "GONE");
  table.close();
  // The index left behind still knows the booking GONE, which must not turn up in the new, empty
  // table.
  fs::remove("EA.DBF");
  openBookingTable(app);
  EXPECT_EQ(table.recCount(), 0u);
  EXPECT_TRUE(texts().empty());
  table.close();
  // A fresh table's index: reopening with it works and shows nothing.
  openBookingTable(app);
  EXPECT_TRUE(table.eof());
}

TEST_F(BookingTableTest, ATableThatCannotBeOpenedStaysClosedAndUntouched) {
  const std::string garbage(100, 'x');
  writeFile("EA.DBF", garbage);
  // Returns normally although the open fails. The failure shows only at the first use of the
  // closed table, where goTop ends the program with a message.
  openBookingTable(app);
  EXPECT_FALSE(table.isOpen());
  EXPECT_EQ(readFile("EA.DBF"), garbage);
  EXPECT_EQ(filesHere(), std::set<std::string>{"EA.DBF"});
  EXPECT_THROW(table.goTop(), ProgramEnd);
  EXPECT_NE(handlers.lastLine().find("database required"), std::string::npos);
}

// A second run while the first holds the table: the open fails on the lock
// and is passed over like any other; the index is not built, not a byte of
// either file changes, and the first run's table is still usable.
TEST_F(BookingTableTest, ATableInUseElsewhereIsPassedOverWithoutTouchingAnyFile) {
  openBookingTable(app);
  addBooking(*Date::fromYmd(2026, 3, 1), "FIRST");
  // Writes the booking out before the file's bytes are taken for comparison.
  table.sync();
  con.clearScreen();
  // The pass with the index must come first, because the second one removes the file for good.
  for (const bool withIndex : {true, false}) {
    SCOPED_TRACE(withIndex ? "index present" : "index missing");
    if (!withIndex) fs::remove("EADAT.NTX");
    const std::set<std::string> files = filesHere();
    const std::string bytes = readFile("EA.DBF");
    const std::string index = withIndex ? readFile("EADAT.NTX") : "";

    BookingTable second(con.environment());
    // Shares the console and everything else with the first run; only the table object is new, so
    // the two compete for the same file.
    App secondApp{con, second, sys, roles, tone};
    openBookingTable(secondApp);
    EXPECT_FALSE(second.isOpen());
    EXPECT_FALSE(zeitShown());
    EXPECT_EQ(filesHere(), files);
    EXPECT_EQ(readFile("EA.DBF"), bytes);
    EXPECT_EQ(withIndex ? readFile("EADAT.NTX") : "", index);
    EXPECT_THROW(second.goTop(), ProgramEnd);
    EXPECT_NE(handlers.lastLine().find("database required"), std::string::npos);
  }
  // Read through the first table after both attempts, and after its index file was removed from
  // the directory.
  EXPECT_EQ(texts(), std::vector<std::string>{"FIRST"});
}

TEST_F(BookingTableTest, ZeitWritesInItsColourAndRestoresTheOld) {
  con.setColor("W/B");
  const std::string before = con.getColor();
  showReorganisationNotice(con);
  EXPECT_TRUE(zeitShown());
  EXPECT_EQ(con.getColor(), before);
  ColorSetting notice;
  // The expected attribute comes from the same kind of colour string, so the test need not know
  // its number.
  notice.set("*/w");
  for (int r = 12; r <= 15; ++r)
    for (int c = 53; c < 73; ++c)
      ASSERT_EQ(con.screen().at(r, c).attr, notice.standard()) << r << "," << c;
  // The cell just left of the notice must not have its colour, which shows that the painting
  // starts at column 53.
  EXPECT_NE(con.screen().at(12, 52).attr, notice.standard());
}

TEST_F(BookingTableTest, ReorganiseShowsTheNoticeAndPacks) {
  openBookingTable(app);
  addBooking(*Date::fromYmd(2026, 3, 1), "KEEP");
  addBooking(*Date::fromYmd(2026, 3, 2), "DROP");
  // Marks DROP, still the current record. The count of 1 below shows that packing removed the
  // record and did not merely hide it.
  table.markDeleted();
  con.clearScreen();
  reorganise(con, app.ledger);
  EXPECT_TRUE(zeitShown());
  EXPECT_EQ(table.recCount(), 1u);
  EXPECT_EQ(texts(), std::vector<std::string>{"KEEP"});
}

TEST(FindFileNoCase, MatchesWithoutRegardToCase) {
  TempDir dir;
  // Without a match the requested name comes back unchanged; with one, the spelling found on disk
  // wins, as Dat.Mem shows for both requests below.
  EXPECT_EQ(findFileNoCase("EA.DBF"), "EA.DBF");  // none there: the name itself
  writeFile("Dat.Mem", "x");
  EXPECT_EQ(findFileNoCase("DAT.MEM"), "Dat.Mem");
  EXPECT_EQ(findFileNoCase("dat.mem"), "Dat.Mem");
  writeFile("EA.DBF", "x");
  EXPECT_EQ(findFileNoCase("EA.DBF"), "EA.DBF");
  EXPECT_EQ(findFileNoCase("EADAT.NTX"), "EADAT.NTX");
}

}  // namespace
}  // namespace tavo3::test
