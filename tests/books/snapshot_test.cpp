// The companions' snapshot of the books: EA.DBF read whole with its layout
// found once, the date order of its index or the rebuilt one, the reasons it
// cannot be read, the reader's lock beside tavo3's exclusive one, and the
// system data of DAT.MEM or the first-run values.
#include "books/snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "books/booking_table.h"
#include "storage/file_io.h"
#include "support/storage_context.h"

namespace tavo3::test {
namespace {

namespace fs = std::filesystem;

const Date kJan2 = *Date::fromYmd(2024, 1, 2), kFeb29 = *Date::fromYmd(2024, 2, 29),
           kMar10 = *Date::fromYmd(2024, 3, 10);

// Every test starts in its own working directory with no books; makeBooks writes them through the
// table and read() then looks at the same directory through the snapshot.
class SnapshotTest : public StorageFixture {
 protected:
  // Three bookings appended out of date order, the second marked.
  void makeBooks(const std::vector<FieldDef>& fields = bookingFields()) {
    ASSERT_TRUE(table.create("EA.DBF", fields));
    // The order of the appends fixes the record numbers the tests rely on: 1 is 10 March, 2 and 3
    // are both 2 January, so the date order is 2, 3, 1.
    appendBooking(table, kMar10, 4, "MIETE", -1190, -1000, -190, 3);
    appendBooking(table, kJan2, 1, "BARVERKAUF", 119, 100, 19, 3);
    // The mark goes to the current record, the one just appended, so this has to stay ahead of the
    // next append.
    table.markDeleted();
    appendBooking(table, kJan2, 2, "INTERN", 50.5, 50.5, 0, 1);
    ASSERT_TRUE(table.buildIndex("EADAT.NTX"));
    table.close();
  }

  // An empty result means the table could not be read, and the reason is then in `fault`.
  std::optional<TableSnapshot> read() { return TableSnapshot::read(dir.path(), fault); }

  SnapshotFault fault;
};

TEST_F(SnapshotTest, ReadsTheBookingsInDateOrderWithAndWithoutTheIndex) {
  makeBooks();
  for (bool withIndex : {true, false}) {
    // The second pass has no index file to read, so the date order must come from the records
    // themselves and still be the same.
    if (!withIndex) fs::remove("EADAT.NTX");
    const auto books = read();
    ASSERT_TRUE(books);
    // The marked record counts too; marks are reported for each booking, not filtered out.
    EXPECT_EQ(books->count(), 3u);
    EXPECT_FALSE(books->layout().misfit());
    EXPECT_EQ(books->fileBytes(), fs::file_size("EA.DBF"));
    EXPECT_EQ(books->records().size(), 3 * books->recordLength());
    // Same date: in record order, which is what a rebuilt index has too.
    EXPECT_EQ(books->dateOrder(dir.path()), (std::vector<std::uint32_t>{2, 3, 1})) << withIndex;

    const StoredBooking rent = books->booking(1);
    EXPECT_EQ(rent.recno, 1u);
    EXPECT_FALSE(rent.deleted);
    EXPECT_EQ(rent.date, kMar10);
    EXPECT_EQ(rent.source, 4);
    EXPECT_EQ(rent.text, "MIETE");
    // Amounts come back in hundredths: -1190 is read as -119000, and 50.5 further down as 5050.
    EXPECT_EQ(rent.gross, -119000);
    EXPECT_EQ(rent.net, -100000);
    EXPECT_EQ(rent.vat, -19000);
    EXPECT_EQ(rent.rateSelector, 3);
    EXPECT_TRUE(books->booking(2).deleted);

    // Read into one value again and again: each read is the whole booking.
    StoredBooking k;
    books->read(3, k);
    EXPECT_EQ(k.text, "INTERN");
    EXPECT_EQ(k.gross, 5050);
    // Record 1 goes over what record 3 left in `k`; a field not overwritten would differ from
    // `rent`, which was read into a fresh value.
    books->read(1, k);
    EXPECT_EQ(static_cast<const Booking&>(k), static_cast<const Booking&>(rent));
  }
}

TEST_F(SnapshotTest, TheTableIsFoundInAnyCaseOfItsName) {
  makeBooks();
  fs::rename("EA.DBF", "ea.dbf");
  fs::rename("EADAT.NTX", "Eadat.Ntx");
  const auto books = read();
  ASSERT_TRUE(books);
  EXPECT_EQ(books->path().filename(), "ea.dbf");
  EXPECT_EQ(books->dateOrder(dir.path()), (std::vector<std::uint32_t>{2, 3, 1}));
}

TEST_F(SnapshotTest, ALayoutOfAnotherShapeIsReadAndNamed) {
  std::vector<FieldDef> fields = bookingFields();
  // The table itself is created with this width, so file and header agree and only the expected
  // layout differs. That is no reason to refuse it: misfit() names the field.
  fields[2].width = 30;  // TEXT
  makeBooks(fields);
  const auto books = read();
  ASSERT_TRUE(books);
  EXPECT_EQ(books->layout().misfit(), BookingField::Text);
  EXPECT_EQ(books->fields().size(), fields.size());
}

TEST_F(SnapshotTest, SaysWhyTheTableCannotBeRead) {
  struct Case {
    const char* what;
    std::function<void()> make;
    SnapshotFault::Kind kind;
  };
  // The last two fail differently: two bytes cannot hold a header, while 300 are enough for one
  // but do not start with the dBASE III version byte 0x03.
  const Case cases[] = {
      {"no table", [] {}, SnapshotFault::NoTable},
      {"a folder of its name", [] { fs::create_directory("EA.DBF"); }, SnapshotFault::Unreadable},
      {"too short", [] { writeFile("EA.DBF", "\x03\x7c"); }, SnapshotFault::Damaged},
      {"not dBASE III", [] { writeFile("EA.DBF", std::string(300, 'x')); }, SnapshotFault::Damaged},
  };
  for (const Case& c : cases) {
    // remove_all, because one case leaves a directory under this name; it also accepts that
    // nothing is there.
    fs::remove_all("EA.DBF");
    c.make();
    // Two cases in a row expect Damaged, so a kind left from the one before could pass for a new
    // one.
    fault = SnapshotFault{};
    EXPECT_FALSE(read()) << c.what;
    EXPECT_EQ(fault.kind, c.kind) << c.what;
  }
  EXPECT_FALSE(TableSnapshot::read(dir.path() / "nowhere", fault));
  EXPECT_EQ(fault.kind, SnapshotFault::NoDirectory);
}

TEST_F(SnapshotTest, SystemDataFromTheFileOrTheFirstRunValues) {
  // A missing file is no failure: the path is empty, the load counts as good and the first-run
  // rate of 14 stands.
  const SystemDataSnapshot none = readSystemData(dir.path());
  EXPECT_FALSE(none.path);
  EXPECT_TRUE(none.load);
  EXPECT_EQ(none.data.rates[2].value(), 14);

  SystemData sys;
  // Differs from the first-run 14, so the check below can tell the file's value from the default.
  sys.rates[2] = Number::integer(19);
  sys.sourceName(4) = "GIRO";
  ASSERT_TRUE(saveSystemData(environment(), sys, "dat.mem"));
  const SystemDataSnapshot saved = readSystemData(dir.path());
  ASSERT_TRUE(saved.path);
  EXPECT_TRUE(saved.load);
  EXPECT_EQ(saved.data.rates[2].value(), 19);
  EXPECT_EQ(saved.data.sourceName(4), "GIRO");

  fs::remove("dat.mem");
  // A directory is found by name but cannot be read, so the path is set while load.read is false.
  fs::create_directory("DAT.MEM");
  const SystemDataSnapshot unreadable = readSystemData(dir.path());
  ASSERT_TRUE(unreadable.path);
  EXPECT_FALSE(unreadable.load.read);
}

}  // namespace
}  // namespace tavo3::test
