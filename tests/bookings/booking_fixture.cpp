/*
 * Plays scripted keys against a booking folder and lets a test look at the screens and at EA.DBF
 * afterwards. The key helpers put keys on the terminal and add their number to queued_; snapshot()
 * marks that position, and readKey() copies the screen once as many keys have been asked for. Keys
 * and marks are therefore queued before a folder is run. Reading the bookings back closes the
 * table, so reopen() must come before further use of it.
 */
#include "bookings/booking_fixture.h"

#include <stdexcept>

#include "bookings/folders.h"
#include "context/table_setup.h"
#include "data/booking_table.h"
#include "engine/values/cp437.h"
#include "support/story_helpers.h"

namespace tavo3::test {

SnapshotTerminal& SnapshotTerminal::snapshot() {
  marks_.push_back(queued_);
  return *this;
}

std::optional<Key> SnapshotTerminal::readKey(int timeoutMs) {
  // The copy is made before the hook runs and before the key is taken. With three keys queued a
  // mark holds 3, and it matches at the fourth wait, when consumed_ has reached 3.
  for (std::size_t m : marks_)
    if (m == consumed_) snaps_.push_back(shown());
  ++consumed_;
  if (onKeyWait_) onKeyWait_();
  return ScriptedTerminal::readKey(timeoutMs);
}

void SnapshotTerminal::show(const Screen& screen) {
  allShown_.push_back(screen);
  ScriptedTerminal::show(screen);
}

BookingFixture::BookingFixture() {
  con.setHandlers(handlers);
  // Standard and enhanced colours differ, so the bar can be seen.
  con.setColor("W/B,N/W,,,N/W");
  openBookingTable(app);
  sys.KAS1 = "Kasse 1";
  sys.KAS2 = "Kasse 2";
  sys.KON1 = "GIROKONTO";
  sys.KM1 = Number::integer(7);
  sys.KM2 = Number::integer(14);
  sys.KM3 = Number::integer(20);
}

BookingFixture::~BookingFixture() = default;

BookingFixture& BookingFixture::keys(std::string_view utf8) {
  // A character may take several bytes in UTF-8, so the keys are counted by how much the
  // terminal's queue grew, not by the size of the text.
  std::size_t before = term.remaining();
  term.type(utf8);
  term.queued_ += term.remaining() - before;
  return *this;
}

BookingFixture& BookingFixture::key(int code, int times) {
  term.key(code, times);
  term.queued_ += static_cast<std::size_t>(times);
  return *this;
}

BookingFixture& BookingFixture::source(int downs) {
  key(Key::kDown, downs);
  return enter();
}

BookingFixture& BookingFixture::newBooking(std::string_view date, std::string_view chooser,
                                           std::string_view amount, std::string_view selector) {
  keys("N");
  keys(date).enter();
  // Only an empty chooser sends Enter; typed chooser keys go out without one.
  if (chooser.empty())
    enter();
  else
    keys(chooser);
  keys(amount).enter();
  return keys(selector).enter();
}

BookingFixture& BookingFixture::leave() {
  return keys("Z").keys("n").enter();
}

namespace {

std::string screenDump(const Screen& s) {
  std::string out;
  for (int r = 0; r < kRows; ++r)
    out += cp437::toUtf8(s.rowText(r)) + "\n";
  return out;
}

}  // namespace

void BookingFixture::run(void (*folder)(App&)) {
  try {
    folder(app);
  } catch (const ScriptExhausted&) {
    // The exception alone would not show where the program was waiting. Throwing it on ends the
    // run before the check for unused keys.
    ADD_FAILURE() << "screen when the keys ran out:\n" << screenDump(term.shown());
    throw;
  }
  EXPECT_TRUE(term.done()) << term.remaining() << " keys left unused, screen:\n"
                           << screenDump(con.screen());
}

void BookingFixture::runEIN() {
  run(incomeFolder);
}
void BookingFixture::runAUS() {
  run(expenseFolder);
}

void BookingFixture::seed(std::string_view date, int quelle, std::string_view text, double brutto,
                          double netto, double bmwst, int mwst) {
  appendBooking(table, *Date::parseStored(date), quelle, text, brutto, netto, bmwst, mwst);
}

std::vector<StoredBooking> BookingFixture::stored() {
  table.close();
  const DbfImage img = readDbf(dir.path() / "EA.DBF");
  if (img.size < 32) throw std::runtime_error("EA.DBF too short");
  // The header's count has to agree with the records found, so a truncated file is not compared as
  // if it were whole.
  if (img.records.size() != img.count) throw std::runtime_error("EA.DBF record cut short");
  std::vector<StoredBooking> out;
  for (std::size_t i = 0; i < img.records.size(); ++i) {
    if (img.records[i].size() != kBookingRecordBytes)
      throw std::runtime_error("EA.DBF record cut short");
    const BookingRecord b = img.booking(i);
    out.push_back(StoredBooking{b.flag == '*', b.datum, b.quelle, b.text, b.brutto, b.netto,
                                b.bmwst, b.mwst});
  }
  return out;
}

void BookingFixture::reopen() {
  table.close();
  openBookingTable(app);
}

std::string BookingFixture::snapText(std::size_t snap, int r, int c, int len) const {
  if (snap >= term.snapshots().size()) return "<no snapshot " + std::to_string(snap) + ">";
  return cp437::toUtf8(term.snapshots()[snap].text(r, c, len));
}

std::string BookingFixture::textAt(int r, int c, int len) const {
  return cp437::toUtf8(con.screen().text(r, c, len));
}

// Pads on the left, for texts of up to 12 bytes: "93.46" has five, so seven blanks go before it.
std::string amountField(std::string_view text) {
  std::string s(text);
  return std::string(12 - s.size(), ' ') + s;
}

}  // namespace tavo3::test
