// Input fields that edit the fields of a table's current record, through
// the table's adapter for the console.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "app/context/table_setup.h"
#include "storage/table.h"
#include "support/run_context.h"
#include "support/scripted_terminal.h"
#include "ui/terminal/console.h"
#include "ui/terminal/form.h"

namespace tavo3 {
namespace {

// --- Fields of the current record ------------------------------------------

class RecordFieldsTest : public test::RunFixture {
 protected:
  TableRecordFields record{table};
  Form form{con.keys(), con.screen()};
  void SetUp() override {
    ASSERT_TRUE(table.create("T.DBF",
                             {{"DATUM", 'D', 8, 0}, {"TEXT", 'C', 10, 0}, {"BRUTTO", 'N', 12, 2}}));
    table.appendBlank();
    table.store("TEXT", std::string_view("alt"));
    table.store("BRUTTO", 1.5);
  }
};

TEST_F(RecordFieldsTest, TextNumberAndDateAreStoredIntoTheRecord) {
  form.field(1, 0, RecordFieldRef{&record, "DATUM"});
  form.field(2, 0, RecordFieldRef{&record, "TEXT"}, "!!!!!!!!!!");
  form.field(3, 0, RecordFieldRef{&record, "BRUTTO"});
  EXPECT_EQ(textAt(2, 0, 10), "ALT       ");
  EXPECT_EQ(textAt(3, 0, 12), "        1.50");
  term.type("240591").key(Key::kEnter);
  term.type("neu").key(Key::kCtrlY).key(Key::kEnter);
  term.type("12.34").key(Key::kEnter);
  form.edit();
  EXPECT_EQ(table.date("DATUM"), *Date::fromYmd(1991, 5, 24));
  EXPECT_EQ(table.text("TEXT"), "NEU       ");
  EXPECT_DOUBLE_EQ(table.number("BRUTTO").value(), 12.34);
  EXPECT_EQ(table.number("BRUTTO").width(), 12);
}

TEST_F(RecordFieldsTest, EscKeepsTheRecordAsItWas) {
  form.field(1, 0, RecordFieldRef{&record, "TEXT"});
  term.type("neu").key(Key::kEsc);
  form.edit();
  EXPECT_EQ(table.text("TEXT"), "alt       ");
}

TEST_F(RecordFieldsTest, RangeTestedOnTheRecordField) {
  form.field(1, 0, RecordFieldRef{&record, "BRUTTO"}, "", std::pair<double, double>(0, 10));
  term.type("20").key(Key::kEnter);
  term.type("5").key(Key::kEnter);
  form.edit();
  EXPECT_DOUBLE_EQ(table.number("BRUTTO").value(), 5);
  EXPECT_EQ(term.flushes(), 1);
}

// A key sequence written as a list of texts (each character one key) and
// named key codes.
using KeyPart = std::variant<const char*, int>;
std::vector<KeyPart> keys(std::initializer_list<KeyPart> parts) {
  return parts;
}

void play(test::ScriptedTerminal& term, const std::vector<KeyPart>& parts) {
  for (const KeyPart& p : parts) {
    if (auto* s = std::get_if<const char*>(&p))
      term.type(*s);
    else
      term.key(std::get<int>(p));
  }
}

// --- Esc after a refusal, with RefusedOnEsc::Restore -----------------------

// Four fields: a count (1..3), a date variable, and the record's BRUTTO
// (0..10) and DATUM. Whatever the keys, Esc must not leave a refused value
// behind: the field refused at that moment takes back what it held when the
// entry began; fields left normally keep what they stored.
struct RestoreCase {
  const char* name;
  std::vector<KeyPart> keys;  // the last one is Esc
  double count;
  const char* date;  // dd.mm.yy
  double brutto;
  const char* datum;
};
void PrintTo(const RestoreCase& c, std::ostream* os) {
  *os << c.name;
}

class RefusedThenEsc : public test::RunFixture, public ::testing::WithParamInterface<RestoreCase> {
 protected:
  TableRecordFields record{table};
  Form form{con.keys(), con.screen()};
  void SetUp() override {
    ASSERT_TRUE(table.create("T.DBF", {{"DATUM", 'D', 8, 0}, {"BRUTTO", 'N', 12, 2}}));
    table.appendBlank();
    table.store("DATUM", *Date::fromYmd(1991, 3, 1));
    table.store("BRUTTO", 1.5);
  }
};

Date dmy(const char* text) {
  return *Date::fromYmd(1900 + std::stoi(std::string(text + 6, 2)),
                        std::stoi(std::string(text + 3, 2)), std::stoi(std::string(text, 2)));
}

TEST_P(RefusedThenEsc, RefusedFieldTakesBackItsStartValue) {
  const RestoreCase& c = GetParam();
  Number count = Number::integer(2);
  Date date = dmy("01.05.90");
  form.field(1, 0, &count, "9", std::pair<double, double>(1, 3));
  form.field(2, 0, &date);
  form.field(3, 0, RecordFieldRef{&record, "BRUTTO"}, "", std::pair<double, double>(0, 10));
  form.field(4, 0, RecordFieldRef{&record, "DATUM"});
  play(term, c.keys);
  form.edit(RefusedOnEsc::Restore);
  EXPECT_TRUE(term.done());
  EXPECT_EQ(count.value(), c.count);
  EXPECT_EQ(date, dmy(c.date));
  EXPECT_DOUBLE_EQ(table.number("BRUTTO").value(), c.brutto);
  EXPECT_EQ(table.date("DATUM"), dmy(c.datum));
  // Each field shows what it now holds.
  EXPECT_EQ(textAt(1, 0, 1), std::to_string(static_cast<int>(c.count)));
  EXPECT_EQ(textAt(2, 0, 8), c.date);
  EXPECT_EQ(textAt(4, 0, 8), c.datum);
}

const RestoreCase kRestoreCases[] = {
    {"CountRefused", keys({"5", Key::kEnter, Key::kEsc}), 2, "01.05.90", 1.5, "01.03.91"},
    {"DateRefused", keys({Key::kEnter, "310291", Key::kEnter, Key::kEsc}), 2, "01.05.90", 1.5,
     "01.03.91"},
    {"RecordNumberRefused", keys({Key::kEnter, Key::kEnter, "20", Key::kEnter, Key::kEsc}), 2,
     "01.05.90", 1.5, "01.03.91"},
    {"RecordDateRefused", keys({Key::kCtrlEnd, "310291", Key::kEnter, Key::kEsc}), 2, "01.05.90",
     1.5, "01.03.91"},
    // Fields left normally keep what they stored; only the refused one goes
    // back.
    {"EarlierFieldsKeepTheirValues",
     keys({"3", Key::kEnter, "240591", Key::kEnter, "20", Key::kEnter, Key::kEsc}), 3, "24.05.91",
     1.5, "01.03.91"},
    // Back to the value before the entry, not to one accepted on the way.
    {"BackToTheStartNotToAnEarlierAcceptedValue",
     keys({"3", Key::kEnter, Key::kUp, "5", Key::kEnter, Key::kEsc}), 2, "01.05.90", 1.5,
     "01.03.91"},
    // A refusal mended before Esc is no longer a refusal.
    {"MendedThenEscInTheNextField", keys({"5", Key::kEnter, "1", Key::kEnter, "1", Key::kEsc}), 1,
     "01.05.90", 1.5, "01.03.91"},
    // Esc without a refusal: nothing is put back.
    {"EscWithoutRefusal", keys({"3", Key::kEnter, "240591", Key::kEsc}), 3, "01.05.90", 1.5,
     "01.03.91"},
};
INSTANTIATE_TEST_SUITE_P(Keys, RefusedThenEsc, ::testing::ValuesIn(kRestoreCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tavo3
