// Helpers for the end-to-end stories and fault tests: the user's steps as
// small verbs on a tmux session (Shop), readers for the files the program
// leaves behind (EA.DBF, DAT.MEM), files of a "previous run" written
// in-process, and the few system tricks the fault tests need (an immutable
// file or directory, a small tmpfs, a hang-up of the whole terminal).
//
// Every wait polls the screen or the file system; nothing sleeps a fixed time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "books/system_data.h"
#include "support/stored_files.h"
#include "support/tmux_driver.h"

namespace tavo3::test {

// Polls `done` until it holds; false after the timeout.
template <class F>
bool waitUntil(F done, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Files of an earlier run, written through the program's own code.

void writeSystemData(const std::filesystem::path& dir, const SystemData& sys);

struct BookingSpec {
  int year, month, day;
  int quelle;
  std::string text;  // code page 437
  double brutto, netto, bmwst;
  int mwst;
  bool deleted = false;  // marked for deletion (a deletion not yet reorganised)
};
// EA.DBF with these bookings in this order (no index file; the program
// builds it at its start).
void writeBookings(const std::filesystem::path& dir, const std::vector<BookingSpec>& bookings);
// EADAT.NTX for the EA.DBF in `dir`, built by the table engine.
void writeIndex(const std::filesystem::path& dir);

// DAT.MEM naming only the first cash register, "Kasse 1".
SystemData oneRegister();
// Two bookings of Kasse 1 from an earlier run, on 1.3.91 and 4.3.91.
const std::vector<BookingSpec>& earlierBookings();

// ---------------------------------------------------------------------------
// The shop owner at the keyboard.

class Shop {
 public:
  explicit Shop(TmuxSession& s) : s_(s) {}

  // Splash, a key, the first-run notice when there is one, the main menu.
  void start(bool firstRun);
  // The main menu shows and has settled.
  void atMainMenu();

  // Folders. `income` picks Einnahmen or Ausgaben; `source` is the entry of
  // the source menu (1..8), counted from the first, where a new folder call
  // starts its bar.
  void openFolder(bool income, int source);
  void showSources(bool income);
  void chooseSource(int source);
  // New entry: date as typed (ddmmyy), the first letter of the booking type,
  // the text for SONSTIGES / RNG.-EINGANG (empty: none asked), amount as
  // typed, rate selector as typed.
  void book(std::string_view date, char type, std::string_view text, std::string_view amount,
            std::string_view rate);
  // A folder command by its letter, then the folder has settled.
  void command(char letter);
  void searchDate(std::string_view date);
  // Change: new amount only (date and text kept with Enter), selector kept.
  void changeAmount(std::string_view amount);
  void deleteCurrent(std::string_view answer);
  // "Z", the closing question answered with n: back to the main menu.
  void closeFolder(bool income);

  // From the main menu: Organisationsdaten, then " Bestand ": the cash
  // dialog asks for the register.
  void openCashDialog();

  // What the folder shows of the current booking.
  std::string shownDate() const { return s_.textAt(7, 27, 8); }
  std::string shownText() const { return s_.textAt(11, 12, 20); }
  std::string shownAmount() const { return s_.textAt(14, 20, 12); }

  // ENDE: moves the bar to the last prompt, chooses it, waits for the end.
  std::optional<int> ende();
  // The row among firstRow..lastRow whose cell at `col` is highlighted
  // (black on cyan), -1 when none is.
  int barRow(int firstRow, int lastRow, int col) const;

  // Waits until the program has taken the keys sent and waits for the next.
  void settle() const;
  TmuxSession& session() { return s_; }

 private:
  TmuxSession& s_;
  bool income_ = true;
};

// ---------------------------------------------------------------------------
// The running program and its terminal.

// The pid of the tavo3 process whose working directory is `dir`; 0 if none.
int programIn(const std::filesystem::path& dir);
// Closes the terminal the program in `dir` runs in, as closing the window
// does: its tmux server is killed, the pane's processes get SIGHUP and the
// pty goes away. false when no such program was found.
bool hangUpTerminal(const std::filesystem::path& dir);
// Waits until no process runs in `dir` any more.
bool waitGone(const std::filesystem::path& dir,
              std::chrono::milliseconds timeout = std::chrono::seconds(15));

// A file or directory marked immutable (chattr +i) for the lifetime of the
// object: not even root may write, create or rename there. ok() is false
// where the file system or the privileges do not allow it.
class Immutable {
 public:
  explicit Immutable(const std::filesystem::path& p);
  ~Immutable();
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

 private:
  std::filesystem::path path_;
  bool ok_ = false;
  std::string why_;
};

// A small tmpfs mounted on a new directory for the lifetime of the object.
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& mountPoint, std::size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // Writes a filler file until the disk is full.
  void fill();

 private:
  std::filesystem::path path_;
  bool ok_ = false;
  std::string why_;
};

// Text that shows a sanitizer or a crash, empty when there is none.
std::string crashSigns(const std::string& stderrText);

}  // namespace tavo3::test
