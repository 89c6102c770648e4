// A failure the storage answers becomes the program's error line: on row 0
// and in the end of the run, worded as the handler of its kind words it.
#include <gtest/gtest.h>

#include "app/errors/error_fixture.h"
#include "base/handlers.h"

namespace tavo3::test {
namespace {

TEST_F(ErrorFixture, EachKindOfFailureEndsTheRunWithItsErrorLineOnRowZero) {
  struct Case {
    Failure failure;
    const char* line;
  };
  const Case cases[] = {
      {Failure::database("disk full"), "Proc EIN line 7, disk full"},
      {Failure::database("database required"), "Proc EIN line 7, database required"},
      {Failure::undefined("undefined identifier", "BRUTTO"),
       "Proc EIN line 7, undefined identifier BRUTTO"},
      {Failure::misc("type mismatch"), "Proc EIN line 7, type mismatch"},
  };
  const Where where{"EIN", 7};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    con.clearLine(0, 0);
    const auto end = endOf([&] { handlers.endWith(where, c.failure); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(end->line, c.line);
    EXPECT_EQ(rowAt(0), paddedRow(c.line));
    EXPECT_EQ(handlers.lastLine(), c.line);
  }
}

}  // namespace
}  // namespace tavo3::test
