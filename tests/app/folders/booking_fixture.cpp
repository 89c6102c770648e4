/*
 * Queues a user's keystrokes in the scripted terminal, then runs a real folder on them and reads
 * back the screens kept on the way. The key helpers only queue and return the fixture for
 * chaining. A test therefore queues everything, the leaving keys included, before it starts the
 * run.
 */
#include "app/folders/booking_fixture.h"

#include "app/folders/folders.h"

namespace tavo3::test {

BookingFixture::BookingFixture() {
  // Standard and enhanced colours differ, so the bar can be seen.
  con.setColor("W/B,N/W,,,N/W");
  openBookings();
  sampleSystemData(7, 14, 20);
}

BookingFixture& BookingFixture::keys(std::string_view utf8) {
  term.type(utf8);
  return *this;
}

BookingFixture& BookingFixture::key(int code, int times) {
  term.key(code, times);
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
  // Enter takes the first type; a letter such as "b" chooses at once, so no Enter is added after
  // it.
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

// Too few and too many keys both fail the test: running out dumps the screen and rethrows,
// leftovers are reported after a normal return.
void BookingFixture::run(void (*folder)(App&)) {
  try {
    folder(app);
  } catch (const ScriptExhausted&) {
    ADD_FAILURE() << "screen when the keys ran out:\n" << dump(term.shown());
    throw;
  }
  EXPECT_TRUE(term.done()) << term.remaining() << " keys left unused, screen:\n"
                           << dump(con.screen());
}

void BookingFixture::runEIN() {
  run(incomeFolder);
}
void BookingFixture::runAUS() {
  run(expenseFolder);
}

void BookingFixture::seed(std::string_view date, int quelle, std::string_view text, double brutto,
                          double netto, double bmwst, int mwst) {
  book(*Date::parseStored(date), quelle, text, brutto, netto, bmwst, mwst);
}

std::string BookingFixture::snapText(std::size_t snap, int r, int c, int len) const {
  if (snap >= term.marked().size()) return "<no snapshot " + std::to_string(snap) + ">";
  return text(term.marked()[snap], r, c, len);
}

// "93.46" gets 7 blanks in front. The text must fit in 12 characters, as the subtraction is
// unsigned.
std::string amountField(std::string_view text) {
  std::string s(text);
  return std::string(12 - s.size(), ' ') + s;
}

}  // namespace tavo3::test
