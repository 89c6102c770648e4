// Failures of the table and the data files, each through the real operation
// that fails, down to what the user sees: the error line on row 0 and the
// end of the program, or nothing at all where a file is passed over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <ostream>

#include "app/context/app.h"
#include "app/context/table_setup.h"
#include "app/errors/error_fixture.h"
#include "app/shell/tavo3.h"
#include "base/cp437.h"
#include "books/booking_table.h"
#include "books/system_data.h"
#include "storage/file_io.h"
#include "storage/table.h"
#include "support/failing_file_system.h"
#include "support/fake_printer_port.h"
#include "ui/devices/printer_port.h"

namespace tavo3::test {
namespace {

namespace fs = std::filesystem;

struct LineCase {
  const char* name;
  bool openTable;
  std::vector<FieldDef> fields;
  const char* proc;
  int line;
  bool duringPrintedReport;
  std::function<void(BookingTable&)> action;
  const char* expected;
};
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<FieldDef> withoutBrutto() {
  return {{"DATUM", 'D', 8, 0}, {"QUELLE", 'N', 1, 0}, {"TEXT", 'C', 20, 0}};
}

// The program's error paths need its system data too.
class ErrorPaths : public ErrorFixture {
 protected:
  SystemData sys;
};

class ErrorLine : public ErrorFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ErrorLine, StandsOnRowZeroAndEndsTheProgram) {
  const LineCase& c = GetParam();
  BookingTable table(con.environment());
  if (c.openTable) {
    ASSERT_TRUE(table.create("EA.DBF", c.fields));
  }
  connectPrinter();
  // Row 0 held something else before, in another colour.
  con.setColor("W/R");
  con.say(0, 0, std::string(80, 'x'));
  con.setColor("GR+/B");
  if (c.duringPrintedReport) {
    con.device().toPrinter();
    con.say(3, 5, "KASSENBERICHT");
  }
  const std::string printed = printer.taken;

  std::optional<ProgramEnd> end = endOf([&] {
    ProcScope scope(con, c.proc, c.line);
    c.action(table);
  });

  ASSERT_TRUE(end) << "the program went on";
  EXPECT_EQ(end->status, 1);
  EXPECT_EQ(end->line, c.expected);
  EXPECT_EQ(row(con.screen(), 0), paddedRow(c.expected));
  // Shown at once: the program ends right after it.
  EXPECT_EQ(row(term.shown(), 0), paddedRow(c.expected));
  ColorSetting current;
  current.set("GR+/B");
  EXPECT_EQ(con.screen().at(0, 0).attr, current.standard());
  EXPECT_EQ(con.screen().at(0, 79).attr, current.standard());
  // Never on the paper.
  EXPECT_EQ(printer.taken, printed);
  EXPECT_FALSE(con.device().isPrinter());
}

INSTANTIATE_TEST_SUITE_P(
    RealFailures, ErrorLine,
    ::testing::Values(LineCase{"FieldMissing", true, withoutBrutto(), "WIR", 57, false,
                               [](BookingTable& tb) {
                                 tb.appendBlank();
                                 tb.number("brutto");
                               },
                               "Proc WIR line 57, undefined identifier BRUTTO"},
                      LineCase{"FieldMissingDuringPrint", true, withoutBrutto(), "WIR", 60, true,
                               [](BookingTable& tb) {
                                 tb.goTop();
                                 tb.number("BRUTTO");
                               },
                               "Proc WIR line 60, undefined identifier BRUTTO"},
                      LineCase{"NumericOverflow", true, bookingFields(), "NEU", 12, false,
                               [](BookingTable& tb) {
                                 tb.appendBlank();
                                 tb.store("BRUTTO", 1e9);  // 13 characters for a field of 12
                               },
                               "Proc NEU line 12, field numeric overflow"},
                      LineCase{"NumericOverflowDuringPrint", true, bookingFields(), "NEU", 14, true,
                               [](BookingTable& tb) {
                                 tb.appendBlank();
                                 tb.store("MWST", 10.0);
                               },
                               "Proc NEU line 14, field numeric overflow"},
                      LineCase{"TextIntoNumber", true, bookingFields(), "NEU", 13, false,
                               [](BookingTable& tb) {
                                 tb.appendBlank();
                                 tb.store("BRUTTO", std::string_view("12,50"));
                               },
                               "Proc NEU line 13, type mismatch"},
                      LineCase{"NoTableOpen",
                               false,
                               {},
                               "EIN",
                               3,
                               false,
                               [](BookingTable& tb) { tb.goTop(); },
                               "Proc EIN line 3, database required"},
                      LineCase{"NoTableForAppend",
                               false,
                               {},
                               "NEU",
                               4,
                               true,
                               [](BookingTable& tb) { tb.appendBlank(); },
                               "Proc NEU line 4, database required"}),
    [](const auto& p) { return std::string(p.param.name); });

// A number too large for its field: nothing of it reaches the file and the
// system data is not saved.
TEST_F(ErrorPaths, OverflowKeepsTheFileAsItWas) {
  {
    BookingTable table(con.environment());
    ASSERT_TRUE(table.create("EA.DBF", bookingFields()));
    table.appendBlank();
    table.store("BRUTTO", 12.5);
    table.sync();
    auto end = endOf([&] {
      ProcScope scope(con, "AEND", 9);
      table.store("BRUTTO", 123456789012.0);
    });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->line, "Proc AEND line 9, field numeric overflow");
  }
  EXPECT_FALSE(fs::exists("DAT.MEM"));
  BookingTable again(con.environment());
  ASSERT_TRUE(again.open("EA.DBF"));
  ASSERT_EQ(again.recCount(), 1u);
  EXPECT_DOUBLE_EQ(again.number("BRUTTO").value(), 12.5);
}

// A table file that exists but is no table: nothing shows at the open, the
// file stays as it was, and the first operation that needs the table ends
// the program with its line.
TEST_F(ErrorPaths, UnreadableTableIsPassedOverUntilNeeded) {
  const std::string junk = "Das ist keine Tabelle, nur Text.\n";
  writeFile("EA.DBF", junk);
  BookingTable table(con.environment());
  App app{con, table, sys, roles, tone};
  const ScreenImage before = con.screen().save();

  EXPECT_FALSE(endOf([&] { openBookingTable(app); }));

  EXPECT_FALSE(table.isOpen());
  EXPECT_EQ(readFile("EA.DBF"), junk);
  EXPECT_TRUE(con.screen().save().cells == before.cells) << "something was shown at the open";
  auto end = endOf([&] {
    ProcScope scope(con, "EIN", 5);
    table.goBottom();
  });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->line, "Proc EIN line 5, database required");
  EXPECT_EQ(row(con.screen(), 0), paddedRow("Proc EIN line 5, database required"));
}

// An index that cannot be written is derived data: passed over, the table
// works in date order all the same.
TEST_F(ErrorPaths, IndexThatCannotBeWrittenIsPassedOver) {
  fs::create_directory("EADAT.NTX");
  writeFile("EADAT.NTX/keep", "x");
  BookingTable table(con.environment());
  App app{con, table, sys, roles, tone};
  EXPECT_FALSE(endOf([&] { openBookingTable(app); }));
  ASSERT_TRUE(table.isOpen());
  for (int day : {20, 10}) {
    table.appendBlank();
    table.store("DATUM", *Date::fromYmd(1991, 3, day));
  }
  table.goTop();
  EXPECT_EQ(table.date("DATUM"), *Date::fromYmd(1991, 3, 10));
  EXPECT_EQ(row(con.screen(), 0).find("Proc"), std::string::npos);
}

// The file size limit makes every write beyond `bytes` fail (EFBIG), for
// root as for anyone; restored on the way out.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previousHandler_;
};

ino_t inodeOf(const char* path) {
  struct stat sb {};
  return stat(path, &sb) == 0 ? sb.st_ino : 0;
}

// ENDE cannot write DAT.MEM: the open-error path passes over it, the program
// ends with a line that says the data was not kept, and the DAT.MEM of the
// last run is left exactly as it was.
TEST_F(ErrorPaths, DatMemThatCannotBeWrittenAtEndeLeavesThePreviousOne) {
  BookingTable table(con.environment());
  App app{con, table, sys, roles, tone};
  // First run: splash, first-run notice (no key), main menu on ENDE.
  term.key(' ').noKey().key(Key::kEnd).key(Key::kEnter);
  ASSERT_FALSE(endOf([&] { runProgram(app); }));
  table.close();
  ASSERT_TRUE(fs::exists("DAT.MEM"));
  const std::string previous = readFile("DAT.MEM");
  const ino_t inode = inodeOf("DAT.MEM");

  // Second run: nothing may be written now.
  term.key(' ').key(Key::kEnd).key(Key::kEnter);
  {
    FileSizeLimit noRoom(8);
    auto end = endOf([&] { runProgram(app); });
    ASSERT_TRUE(end) << "an unwritable DAT.MEM ended like a good ENDE";
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(end->line, cp437::lit("DAT.MEM konnte nicht geschrieben werden; die Systemdaten "
                                    "wurden nicht gespeichert."));
  }
  EXPECT_TRUE(term.done());
  EXPECT_EQ(readFile("DAT.MEM"), previous);
  EXPECT_EQ(inodeOf("DAT.MEM"), inode) << "DAT.MEM was replaced";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator("."))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DAT.MEM", "EA.DBF", "EADAT.NTX"}))
      << "a half-written replacement was left behind";
}

// A DAT.MEM that cannot be read (here a directory of that name) is passed
// over at start; ENDE leaves it alone and says the data was not kept.
TEST_F(ErrorPaths, UnreadableDatMemIsNotReplacedAtEnde) {
  fs::create_directory("DAT.MEM");
  BookingTable table(con.environment());
  App app{con, table, sys, roles, tone};
  term.key(' ').key(Key::kEnd).key(Key::kEnter);
  auto end = endOf([&] { runProgram(app); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->status, 1);
  EXPECT_EQ(end->line, cp437::lit("DAT.MEM ist nicht lesbar und bleibt unverändert; die "
                                  "Systemdaten wurden nicht gespeichert."));
  EXPECT_TRUE(term.done());
  EXPECT_TRUE(fs::is_directory("DAT.MEM"));
}

void book(BookingTable& t, int day, const char* text, double brutto) {
  t.appendBlank();
  t.store("DATUM", *Date::fromYmd(1991, 5, day));
  t.store("QUELLE", 1.0);
  t.store("TEXT", std::string_view(text));
  t.store("BRUTTO", brutto);
  t.store("NETTO", brutto);
  t.store("BMWST", 0.0);
  t.store("MWST", 1.0);
  t.sync();  // as before every key wait
}

// Three bookings, each followed by the sync of a key wait; answers how many
// file mutations the first two took.
long bookThree(Console& con, io::FileSystem& files) {
  BookingTable t(con.environment(), files);
  if (!t.create("EA.DBF", bookingFields())) return -1;
  t.buildIndex("EADAT.NTX");
  book(t, 2, "Erste", 10.0);
  book(t, 3, "Zweite", 20.0);
  long afterTwo = 0;
  if (auto* failing = dynamic_cast<FailingFileSystem*>(&files)) afterTwo = failing->mutations();
  ProcScope scope(con, "NEU", 21);
  book(t, 4, "Dritte", 30.0);
  return afterTwo;
}

// The disk fills during the third booking: "disk full" on row 0, the end of
// the program, and the two bookings before it still readable afterwards.
TEST_F(ErrorPaths, FullDiskDuringABookingEndsWithTheBookingsBeforeIntact) {
  long afterTwo = 0;
  {
    FailingFileSystem counting(io::realFileSystem(), LONG_MAX, ENOSPC);
    afterTwo = bookThree(con, counting);
    ASSERT_GT(afterTwo, 0);
  }
  for (const char* f : {"EA.DBF", "EADAT.NTX"})
    fs::remove(f);

  FailingFileSystem full(io::realFileSystem(), afterTwo + 1, ENOSPC, /*sticky=*/true);
  auto end = endOf([&] { bookThree(con, full); });
  ASSERT_TRUE(end) << "the full disk went unnoticed";
  EXPECT_TRUE(full.fired());
  EXPECT_EQ(end->status, 1);
  EXPECT_EQ(end->line, "Proc NEU line 21, disk full");
  EXPECT_EQ(row(con.screen(), 0), paddedRow("Proc NEU line 21, disk full"));

  BookingTable again(con.environment());
  ASSERT_TRUE(again.open("EA.DBF"));
  ASSERT_TRUE(again.setIndex("EADAT.NTX"));
  ASSERT_EQ(again.recCount(), 2u);
  again.goTop();
  EXPECT_EQ(again.text("TEXT").substr(0, 5), "Erste");
  EXPECT_DOUBLE_EQ(again.number("BRUTTO").value(), 10.0);
  again.skip();
  EXPECT_EQ(again.text("TEXT").substr(0, 6), "Zweite");
  EXPECT_DOUBLE_EQ(again.number("BRUTTO").value(), 20.0);
  again.skip();
  EXPECT_TRUE(again.eof());
}

// The end of a run closes the table explicitly: when finishing the file
// fails there, the failure is reported like any other write, not lost.
TEST_F(ErrorPaths, FinishingTheTableAtTheEndReportsAFailure) {
  long beforeClose = 0;
  auto run = [&](FailingFileSystem& files) {
    BookingTable t(con.environment(), files);
    ASSERT_TRUE(t.create("EA.DBF", bookingFields()));
    book(t, 7, "Letzte", 5.0);
    beforeClose = files.mutations();
    ProcScope scope(con, "TAVO3", 99);
    t.close();
  };
  {
    FailingFileSystem counting(io::realFileSystem(), LONG_MAX, ENOSPC);
    run(counting);
    ASSERT_GT(counting.mutations(), beforeClose) << "closing writes nothing here";
  }
  fs::remove("EA.DBF");
  FailingFileSystem full(io::realFileSystem(), beforeClose + 1, ENOSPC, /*sticky=*/true);
  auto end = endOf([&] { run(full); });
  ASSERT_TRUE(full.fired()) << "closing wrote nothing";
  ASSERT_TRUE(end) << "a failed close went unreported";
  EXPECT_EQ(end->line, "Proc TAVO3 line 99, disk full");
  EXPECT_EQ(row(con.screen(), 0), paddedRow("Proc TAVO3 line 99, disk full"));
}

}  // namespace
}  // namespace tavo3::test
