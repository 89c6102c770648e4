// Input fields that edit the fields of a table's current record, through
// the table's adapter for the console.
#include <gtest/gtest.h>

#include <string>

#include "context/table_setup.h"
#include "engine/storage/table.h"
#include "engine/terminal/console.h"
#include "support/app_fixture.h"
#include "support/scripted_terminal.h"

namespace tavo3 {
namespace {

// --- Fields of the current record ------------------------------------------

class RecordFieldsTest : public test::AppFixture {
 protected:
  // The adapter refers to the fixture's table, and the tests hand its address to each input field,
  // so it has to live until read() returns.
  TableRecordFields record{table};
  void SetUp() override {
    ASSERT_TRUE(table.create("T.DBF",
                             {{"DATUM", 'D', 8, 0}, {"TEXT", 'C', 10, 0}, {"BRUTTO", 'N', 12, 2}}));
    // DATUM is left blank here, so only TEXT and BRUTTO start with a value.
    table.appendBlank();
    table.store("TEXT", std::string_view("alt"));
    table.store("BRUTTO", 1.5);
  }
};

TEST_F(RecordFieldsTest, TextNumberAndDateAreStoredIntoTheRecord) {
  con.get(1, 0, RecordFieldRef{&record, "DATUM"});
  con.get(2, 0, RecordFieldRef{&record, "TEXT"}, "!!!!!!!!!!");
  con.get(3, 0, RecordFieldRef{&record, "BRUTTO"});
  // The picture of exclamation marks shows the stored "alt" in capitals; likewise the typed "neu"
  // ends up as "NEU".
  EXPECT_EQ(textAt(2, 0, 10), "ALT       ");
  EXPECT_EQ(textAt(3, 0, 12), "        1.50");
  term.type("240591").key(Key::kEnter);
  term.type("neu").key(Key::kCtrlY).key(Key::kEnter);
  term.type("12.34").key(Key::kEnter);
  con.read();
  // Typed as day, month and two-digit year: 240591 becomes 24 May 1991.
  EXPECT_EQ(table.date("DATUM"), *Date::fromYmd(1991, 5, 24));
  EXPECT_EQ(table.text("TEXT"), "NEU       ");
  EXPECT_DOUBLE_EQ(table.number("BRUTTO").value(), 12.34);
  // The width is that of the field, 12, not the five characters typed.
  EXPECT_EQ(table.number("BRUTTO").width(), 12);
}

TEST_F(RecordFieldsTest, EscKeepsTheRecordAsItWas) {
  con.get(1, 0, RecordFieldRef{&record, "TEXT"});
  term.type("neu").key(Key::kEsc);
  con.read();
  EXPECT_EQ(table.text("TEXT"), "alt       ");
}

TEST_F(RecordFieldsTest, RangeTestedOnTheRecordField) {
  con.get(1, 0, RecordFieldRef{&record, "BRUTTO"}, "", std::pair<double, double>(0, 10));
  // 20 lies outside 0 to 10 and is refused, so the same field takes the 5.
  term.type("20").key(Key::kEnter);
  term.type("5").key(Key::kEnter);
  con.read();
  EXPECT_DOUBLE_EQ(table.number("BRUTTO").value(), 5);
  // One refused entry, one flush; the scripted 5 still arrives after it.
  EXPECT_EQ(term.flushes(), 1);
}

}  // namespace
}  // namespace tavo3
