// The sync before each key wait, wired where the booking table is opened:
// a booking is in the file by the time the user could look at it, even if
// the process dies right then.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "app/context/table_setup.h"
#include "app/errors/error_handlers.h"
#include "base/text.h"
#include "books/booking_table.h"
#include "storage/file_io.h"
#include "storage/table.h"
#include "support/processes.h"
#include "support/recording_tone.h"
#include "support/scripted_terminal.h"
#include "support/storage_context.h"
#include "ui/terminal/console.h"
#include "ui/widgets/colors.h"

namespace tavo3::test {
namespace {

Date ymd(int y, int m, int d) {
  return *Date::fromYmd(y, m, d);
}

class KeyWaitSync : public NewTableFixture {
 protected:
  KeyWaitSync() : NewTableFixture(bookingFields()) {}
  std::vector<std::string> forward() {
    std::vector<std::string> out;
    for (table.goTop(); !table.eof(); table.skip())
      out.push_back(withoutTrailingBlanks(table.text("TEXT")));
    return out;
  }
};

TEST_F(KeyWaitSync, ABookingIsInTheFileOnceTheProgramWaitsForAKey) {
  add(ymd(2026, 1, 1), "OLD");
  table.close();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The key wait kills the process: the moment a user would be looking at
    // the screen.
    ScriptedTerminal t2;
    t2.onKeyWait([] { std::raise(SIGKILL); });
    Console c2(t2, t2);
    RecordingTone tone2;
    ColorRoles r2;
    ProgramHandlers h2(c2, r2, tone2);
    c2.setHandlers(h2);
    BookingTable t(c2.environment());
    Ledger ledger(t);
    syncBeforeKeyWaits(c2, ledger);
    if (!t.open("EA.DBF") || !t.setIndex("EADAT.NTX")) ::_exit(2);
    add(t, ymd(2026, 6, 30), "NEW", 5, 114);
    t.store("NETTO", 100.0);
    (void)c2.inkey(0);
    ::_exit(3);  // not reached: the key wait kills
  }
  ASSERT_EQ(waitChild(pid), -SIGKILL);
  ASSERT_TRUE(table.open("EA.DBF"));
  EXPECT_EQ(table.recCount(), 2u);
  ASSERT_TRUE(table.setIndex("EADAT.NTX"));  // stale: rebuilt
  EXPECT_EQ(forward(), (std::vector<std::string>{"OLD", "NEW"}));
  table.goBottom();
  EXPECT_EQ(table.date("DATUM"), ymd(2026, 6, 30));
  EXPECT_EQ(table.number("QUELLE").value(), 5);
  EXPECT_EQ(table.number("BRUTTO").value(), 114);
  EXPECT_EQ(table.number("NETTO").value(), 100);
}

// A checker or an export beside the program reads only while the program
// waits for a key, and then finds what the screen shows already stored.
TEST_F(KeyWaitSync, ReadersGetInOnlyDuringTheWaitAndFindTheBookingStored) {
  ScriptedTerminal term;
  Console con(term, term);
  Ledger ledger(table);
  syncBeforeKeyWaits(con, ledger);
  auto readerTries = [](io::Status& st) {
    return io::openForReading(io::realFileSystem(), "EA.DBF", std::chrono::milliseconds(0), st);
  };
  io::Status st;
  EXPECT_FALSE(readerTries(st));
  EXPECT_EQ(st.err, EWOULDBLOCK);
  add(ymd(2026, 6, 30), "NEW", 5, 114);
  bool readDuringWait = false;
  term.onKeyWait([&] {
    io::Status s;
    auto reader = readerTries(s);
    ASSERT_TRUE(reader) << s.err;
    std::vector<char> bytes;
    ASSERT_TRUE(reader->readAll(bytes).ok());
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes[4], 1);  // the header counts the new record
    readDuringWait = true;
  });
  term.key('x');
  EXPECT_EQ(con.inkey(0)->code, 'x');
  EXPECT_TRUE(readDuringWait);
  // The next change may follow the key: readers wait again.
  EXPECT_FALSE(readerTries(st));
  EXPECT_EQ(st.err, EWOULDBLOCK);
  term.onKeyWait(nullptr);
}

}  // namespace
}  // namespace tavo3::test
