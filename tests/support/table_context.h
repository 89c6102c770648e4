// The storage table on its own, as the storage tests meet it: a fresh
// directory, today's date, a closed table in it, and verbs for the answers
// the table gives (a call that must succeed; a failure's words).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/failure.h"
#include "storage/table.h"
#include "support/stored_files.h"
#include "support/temp_dir.h"

namespace tavo3::test {

// The words of a failure as its error line would carry them: the text and,
// for an undefined name, the name after a blank ("undefined identifier
// NETTO"); empty for success.
std::string failureText(const Failure& f);

// A call that must succeed: a failure fails the test, naming it.
inline void must(const Failure& f) {
  EXPECT_TRUE(f.ok()) << failureText(f);
}
template <class T>
T must(Result<T> r) {
  EXPECT_TRUE(r.ok()) << failureText(r.failure());
  return std::move(*r);
}

// The tests' today, 2026-12-22, and a clock that tells it.
inline Date testToday() {
  return *Date::fromYmd(2026, 12, 22);
}
inline std::function<Date()> testClock() {
  return [] { return testToday(); };
}

// A fresh directory and a closed table in it.
class TableFixture : public ::testing::Test {
 protected:
  TempDir dir;
  Date today = testToday();
  Table table{testClock()};
};

// A new EA.DBF of the given fields with its date index, open in `table`;
// `add` appends a record of the booking layout's first four fields.
class IndexedTableFixture : public TableFixture {
 protected:
  explicit IndexedTableFixture(const std::vector<FieldDef>& fields) : fields_(fields) {}
  void SetUp() override {
    ASSERT_TRUE(table.create("EA.DBF", fields_).ok());
    ASSERT_TRUE(table.buildIndex("EADAT.NTX").ok());
  }
  static void add(Table& t, Date d, std::string_view text, int quelle = 1, double brutto = 0);
  void add(Date d, std::string_view text, int quelle = 1, double brutto = 0) {
    add(table, d, text, quelle, brutto);
  }

 private:
  const std::vector<FieldDef>& fields_;
};

// Appends a record with these stored values to a table of the booking
// layout; it stays the current record.
void appendRecord(Table& t, Date datum, int quelle, std::string_view text, double brutto,
                  double netto, double bmwst, int mwst);

}  // namespace tavo3::test
