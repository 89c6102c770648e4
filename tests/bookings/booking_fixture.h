// The context of a run for the folder tests, on a scripted terminal that can
// also keep the screen as it stood when the program asked for a given key,
// and helpers to seed bookings and read EA.DBF back byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "context/app.h"
#include "data/system_data.h"
#include "engine/storage/table.h"
#include "engine/terminal/console.h"
#include "engine/terminal/screen.h"
#include "errors/error_handlers.h"
#include "support/app_fixture.h"
#include "support/recording_tone.h"
#include "support/scripted_terminal.h"
#include "toolkit/colors.h"

namespace tavo3::test {

// Keeps a copy of the screen each time the program waits for a marked key.
class SnapshotTerminal : public ScriptedTerminal {
 public:
  // The screen shown when the program asks for the next key typed after
  // this call.
  SnapshotTerminal& snapshot();
  std::optional<Key> readKey(int timeoutMs) override;
  const std::vector<Screen>& snapshots() const { return snaps_; }
  // Every screen the program put on the terminal, also those shown between
  // two key waits (a notice during a long operation).
  void show(const Screen& screen) override;
  const std::vector<Screen>& allShown() const { return allShown_; }
  // Called at every key wait, after the program's own preparations (the
  // table's sync) and before the key is taken.
  void onKeyWait(std::function<void()> hook) { onKeyWait_ = std::move(hook); }

 private:
  std::function<void()> onKeyWait_;
  std::size_t queued_ = 0, consumed_ = 0;
  std::vector<std::size_t> marks_;
  std::vector<Screen> snaps_, allShown_;
  friend class BookingFixture;
};

// One record of EA.DBF as its bytes stand in the file.
struct StoredBooking {
  bool deleted = false;
  std::string datum, quelle, text, brutto, netto, bmwst, mwst;
};

class BookingFixture : public ::testing::Test {
 protected:
  BookingFixture();
  ~BookingFixture() override;

 public:
  // --- keys (public so that chains through a base reference work in
  // derived fixtures)
  BookingFixture& keys(std::string_view utf8);
  BookingFixture& key(int code, int times = 1);
  BookingFixture& enter() { return key(Key::kEnter); }
  BookingFixture& esc() { return key(Key::kEsc); }
  BookingFixture& snapshot() {
    term.snapshot();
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

  // --- table
  // Appends a booking with the given stored values (date "19910301"); it
  // stays the current record.
  void seed(std::string_view date, int quelle, std::string_view text, double brutto, double netto,
            double bmwst, int mwst);
  // Closes the table and reads EA.DBF.
  std::vector<StoredBooking> stored();
  // Closes and opens the table again, as a new run of the program would.
  void reopen();

  // --- screen
  std::string snapText(std::size_t snap, int r, int c, int len) const;
  std::string textAt(int r, int c, int len) const;

  TempDir dir;
  SnapshotTerminal term;
  Console con{term, term};
  ColorRoles roles;
  RecordingTone tone;
  ProgramHandlers handlers{con, roles, tone};
  SystemData sys;
  Table table{con.environment()};
  App app{con, table, sys, roles, tone};
};

// The text a 12-place amount field holds for a value written as "93.46".
std::string amountField(std::string_view text);

}  // namespace tavo3::test
