// The run's context for the folder tests: the booking table open, sample
// system data, keys queued as the user types them in a folder, and the
// screens kept at marked key waits.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/keys.h"
#include "support/run_context.h"

namespace tavo3::test {

class BookingFixture : public RunFixture {
 protected:
  BookingFixture();

 public:
  // --- keys (public so that chains through a base reference work in
  // derived fixtures)
  BookingFixture& keys(std::string_view utf8);
  BookingFixture& key(int code, int times = 1);
  BookingFixture& enter() { return key(Key::kEnter); }
  BookingFixture& esc() { return key(Key::kEsc); }
  // The screen shown when the program asks for the next key typed after
  // this call (term.marked(), snapText).
  BookingFixture& snapshot() {
    term.mark();
    return *this;
  }
  // Source menu: moves the bar down from where it stands and chooses.
  BookingFixture& source(int downs = 0);
  // New entry in an open folder: date digits ("" keeps today), chooser
  // keys (Enter takes the first type), amount as typed, selector digit.
  BookingFixture& newBooking(std::string_view date, std::string_view chooser,
                             std::string_view amount, std::string_view selector);
  // ZURÜCK and "n" at the closing question.
  BookingFixture& leave();

 protected:
  // Runs the folder on the keys queued so far; all of them must be used.
  void runEIN();
  void runAUS();
  void run(void (*folder)(App&));

  // Appends a booking with the given stored values (date "19910301"); it
  // stays the current record.
  void seed(std::string_view date, int quelle, std::string_view text, double brutto, double netto,
            double bmwst, int mwst);

  // The text at (r, c) of the screen kept at the snap-th marked key wait.
  std::string snapText(std::size_t snap, int r, int c, int len) const;
};

// The text a 12-place amount field holds for a value written as "93.46".
std::string amountField(std::string_view text);

}  // namespace tavo3::test
