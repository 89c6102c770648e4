// The dBASE III reader: tables from other writers open and read correctly;
// malformed or short files are refused and left as they were.
#include "storage/dbf.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "storage/table.h"
#include "support/table_context.h"

namespace tavo3::test {
namespace {

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

class DbfTest : public TableFixture {};

TEST_F(DbfTest, ATableFromAnotherWriterOpensAndReads) {
  const std::string original = readFile(std::string(TAVO3_FIXTURES) + "/foreign.dbf");
  ASSERT_EQ(original.size(), 506u);
  writeFile("EA.DBF", original);
  ASSERT_TRUE(table.open("EA.DBF").ok());
  ASSERT_TRUE(table.setIndex("EADAT.NTX").ok());
  EXPECT_EQ(table.fields().size(), 8u);
  EXPECT_TRUE(table.hasField("Bezahlt"));
  EXPECT_EQ(table.recCount(), 3u);

  must(table.goTop());  // date order; the deleted record is hidden
  EXPECT_EQ(trim(must(table.text("TEXT"))), "EINNAHME");
  EXPECT_EQ(must(table.date("DATUM")), *Date::fromYmd(2025, 3, 1));
  EXPECT_EQ(must(table.number("BRUTTO")).value(), 114);
  EXPECT_EQ(must(table.number("BRUTTO")).width(), 14);
  EXPECT_EQ(must(table.number("NETTO")).value(), 100);
  EXPECT_EQ(must(table.number("BMWST")).value(), 14);
  EXPECT_EQ(must(table.number("QUELLE")).value(), 1);
  EXPECT_EQ(must(table.number("MWST")).value(), 3);
  must(table.skip());
  EXPECT_EQ(trim(must(table.text("TEXT"))), "MIETE");
  EXPECT_EQ(must(table.number("BRUTTO")).value(), -500);
  EXPECT_EQ(must(table.number("QUELLE")).value(), 4);
  must(table.skip());
  EXPECT_TRUE(table.eof());

  // Unchanged, closing leaves the file alone.
  must(table.close());
  EXPECT_EQ(readFile("EA.DBF"), original);

  // A store keeps the other writer's layout: only that field, the header's
  // date and the end mark change.
  ASSERT_TRUE(table.open("EA.DBF").ok());  // record order without the index
  must(table.goTop());
  ASSERT_EQ(trim(must(table.text("TEXT"))), "MIETE");
  must(table.store("BRUTTO", -512.25));
  must(table.close());
  std::string now = readFile("EA.DBF");
  ASSERT_EQ(now.size(), original.size() + 1);
  EXPECT_EQ(now.back(), 0x1A);
  std::string expected = original;
  expected.replace(1, 3, std::string{26, 12, 22});  // today of the scripted clock
  expected.replace(296 + 21, 14, "       -512.25");
  expected += '\x1A';
  EXPECT_EQ(now, expected);
}

// A valid two-record table, then spoilt in one way per case.
TEST_F(DbfTest, MalformedOrShortTablesAreRefusedAndLeftUnchanged) {
  ASSERT_TRUE(table.create("EA.DBF", {{"DATUM", 'D', 8, 0}, {"TEXT", 'C', 5, 0}}).ok());
  must(table.appendBlank());
  must(table.store("TEXT", "A"));
  must(table.appendBlank());
  must(table.store("TEXT", "B"));
  must(table.close());
  const std::string good = readFile("EA.DBF");
  ASSERT_EQ(good.size(), 98u + 2 * 14 + 1);

  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  };
  const std::vector<Case> cases{
      {"empty file", [](std::string& b) { b.clear(); }},
      {"garbage", [](std::string& b) { b = std::string(300, '\x5A'); }},
      {"header cut", [](std::string& b) { b.resize(40); }},
      {"last record cut", [](std::string& b) { b.resize(b.size() - 5); }},
      {"count above the records", [](std::string& b) { b[4] = 3; }},
      {"not dBASE III", [](std::string& b) { b[0] = 0x30; }},
      {"header length beyond the file", [](std::string& b) { b[9] = 0x40; }},
      {"header length below one field", [](std::string& b) { b[8] = 40, b[9] = 0; }},
      {"record length not the fields'", [](std::string& b) { b[10] = 15; }},
      {"no field terminator", [](std::string& b) { b[96] = 'X'; }},
      {"field of width 0", [](std::string& b) { b[32 + 16] = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    c.spoil(bad);
    writeFile("EA.DBF", bad);
    EXPECT_EQ(table.open("EA.DBF").kind, Failure::Kind::Unopened);
    EXPECT_FALSE(table.isOpen());
    EXPECT_EQ(failureText(table.goTop()), "database required");
    must(table.close());
    EXPECT_EQ(readFile("EA.DBF"), bad);
  }
  // The end mark is not required: a file that lacks it opens.
  std::string noMark = good;
  noMark.pop_back();
  writeFile("EA.DBF", noMark);
  ASSERT_TRUE(table.open("EA.DBF").ok());
  EXPECT_EQ(table.recCount(), 2u);
}

TEST(DbfHeader, FieldsThatCannotFormATableAreRejected) {
  const Date today = *Date::fromYmd(2026, 1, 1);
  EXPECT_FALSE(dbf::makeHeader({}, today, 0));
  EXPECT_FALSE(dbf::makeHeader({{"ELEVENCHARS", 'C', 5, 0}}, today, 0));
  EXPECT_FALSE(dbf::makeHeader({{"N", 'N', 0, 0}}, today, 0));
  EXPECT_FALSE(dbf::makeHeader({{"N", 'N', 300, 0}}, today, 0));
  auto h = dbf::makeHeader({{"LONGTEXT", 'C', 300, 0}}, today, 7);
  ASSERT_TRUE(h);
  std::string why;
  auto layout = dbf::parseHeader(h->data(), h->size() + 7u * 301, why);
  ASSERT_TRUE(layout) << why;               // (parse reads only the header bytes here)
  EXPECT_EQ(layout->fields[0].width, 300);  // high byte of a character width
  EXPECT_EQ(layout->count, 7u);
}

}  // namespace
}  // namespace tavo3::test
