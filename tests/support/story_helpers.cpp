/*
 * Plays a user's session against the program in tmux and sets up the files and file-system
 * conditions around it. Files of an earlier run are written in-process through the booking table.
 * Shop sends keys and waits between steps for a known text at a fixed screen position and for the
 * next key wait; a missed wait throws with the screen and stderr. The running program is found
 * through /proc by its working directory, so stories running side by side need separate
 * directories.
 */
#include "support/story_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "books/booking_table.h"
#include "storage/table.h"
#include "support/storage_context.h"

namespace tavo3::test {

namespace fs = std::filesystem;

namespace {

// Runs a program (no shell) and waits for it; its exit status.
int runQuietly(const std::vector<std::string>& argv) {
  // The result is -1 when the fork fails or a signal ends the child, and 127 when the program
  // cannot be executed.
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    // When the tests themselves run inside tmux, the child would inherit that session's variable;
    // the server is to be chosen by the arguments alone.
    unsetenv("TMUX");
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written a second time.
    _exit(127);
  }
  int ws = 0;
  // A signal can interrupt the wait before the child has ended; only that case is repeated.
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

[[noreturn]] void stepFailed(const TmuxSession& s, const std::string& what) {
  throw std::runtime_error("story step failed: " + what + "\n" + s.dump() +
                           "stderr: " + s.stderrText());
}

void expectAt(TmuxSession& s, std::string_view text, int row, int col) {
  if (!s.waitFor(text, row, col))
    stepFailed(s, "waited for \"" + std::string(text) + "\" at (" + std::to_string(row) + "," +
                      std::to_string(col) + ")");
}

const char* const kCommandMenu = "   N = Neueingabe   ";

}  // namespace

// ---------------------------------------------------------------------------

void writeSystemData(const fs::path& dir, const SystemData& sys) {
  StorageContext w;
  if (!saveSystemData(w.environment(), sys, (dir / "DAT.MEM").string()))
    throw std::runtime_error("could not write DAT.MEM");
}

void writeBookings(const fs::path& dir, const std::vector<BookingSpec>& bookings) {
  StorageContext w;
  BookingTable t(w.environment());
  if (!t.create((dir / "EA.DBF").string(), bookingFields()))
    throw std::runtime_error("could not create EA.DBF");
  for (const BookingSpec& b : bookings) {
    // The day is checked before anything is appended, so a bad one such as 1991-2-30 leaves no
    // blank record.
    auto d = Date::fromYmd(b.year, b.month, b.day);
    if (!d) throw std::runtime_error("no such day");
    appendBooking(t, *d, b.quelle, b.text, b.brutto, b.netto, b.bmwst, b.mwst);
    // This acts on the current record, which appendBooking leaves on the booking just added.
    if (b.deleted) t.markDeleted();
  }
  t.close();
}

void writeIndex(const fs::path& dir) {
  StorageContext w;
  BookingTable t(w.environment());
  // The order matters: the index is built from the open table, and a failed open skips that step.
  if (!t.open((dir / "EA.DBF").string()) || !t.buildIndex((dir / "EADAT.NTX").string()))
    throw std::runtime_error("could not build EADAT.NTX");
  t.close();
}

SystemData oneRegister() {
  SystemData sys;
  sys.sourceName(1) = "Kasse 1";
  return sys;
}

const std::vector<BookingSpec>& earlierBookings() {
  // Gross is net plus tax: 100 + 14 = 114 with MWST 3, and 50 + 0 = 50 with MWST 1.
  static const std::vector<BookingSpec> bookings = {
      {1991, 3, 1, 1, "BARVERKAUF", 114.0, 100.0, 14.0, 3},
      {1991, 3, 4, 1, "SONSTIGES", 50.0, 50.0, 0.0, 1},
  };
  return bookings;
}

// ---------------------------------------------------------------------------

void Shop::settle() const {
  // Checked first so that an ended program is reported as such and not as a missing key wait.
  if (!s_.running()) stepFailed(s_, "the program has ended");
  if (!s_.waitForKeyWait()) stepFailed(s_, "the program never came back to a key wait");
}

void Shop::atMainMenu() {
  expectAt(s_, "Wählen Sie einen Bereich:", 9, 49);
  expectAt(s_, "        ENDE         ", 16, 53);
  settle();
}

void Shop::start(bool firstRun) {
  expectAt(s_, "VERSION 1.21", 24, 9);
  s_.sendKeys({"Space"});
  if (firstRun) {
    expectAt(s_, "Legen Sie Systemdaten fest!", 15, 50);
    s_.sendKeys({"Space"});
  }
  atMainMenu();
}

void Shop::openFolder(bool income, int source) {
  showSources(income);
  chooseSource(source);
}

void Shop::openCashDialog() {
  s_.sendText("O");
  expectAt(s_, "S Y S T E M -", 10, 15);
  settle();
  s_.sendText("B");
  expectAt(s_, "KASSENBESTAND", 7, 14);
  settle();
}

void Shop::showSources(bool income) {
  // Kept for book(), which waits for a different rate label in income and expense folders.
  income_ = income;
  s_.sendText(income ? "E" : "A");
  expectAt(s_, income ? "um EINGÄNGE zu verbuchen:" : "um AUSGÄNGE zu verbuchen:", 6, 48);
  settle();
}

// Source 3 sends Down twice and then Enter; source 1 sends just Enter.
void Shop::chooseSource(int source) {
  // A new folder call starts the bar on the first source.
  for (int i = 1; i < source; ++i)
    s_.sendKeys({"Down"});
  s_.sendKeys({"Enter"});
  expectAt(s_, kCommandMenu, 11, 53);
  settle();
}

void Shop::book(std::string_view date, char type, std::string_view text, std::string_view amount,
                std::string_view rate) {
  s_.sendText("N");
  expectAt(s_, "Geben Sie neue Daten ein:", 11, 50);
  s_.sendText(date);
  s_.sendKeys({"Enter"});
  expectAt(s_, "Wählen Sie die Buchungsart:", 8, 41);
  settle();
  s_.sendText(std::string(1, type));
  if (!text.empty()) {
    // The prompt stands at column 57 for type R in either case, and at column 46 for the other
    // types that ask for a text.
    expectAt(s_, "eingeben:", 14, type == 'R' || type == 'r' ? 57 : 46);
    s_.sendText(text);
    s_.sendKeys({"Enter"});
  }
  // Both paths, with and without a text, meet at this label, so the amount is not sent while the
  // text prompt is still open.
  expectAt(s_, income_ ? "Steuersatz: " : "Mehrwertstatz: ", 17, 50);
  s_.sendText(amount);
  s_.sendKeys({"Enter"});
  s_.sendText(rate);
  s_.sendKeys({"Enter"});
  expectAt(s_, kCommandMenu, 11, 53);
  settle();
}

void Shop::command(char letter) {
  s_.sendText(std::string(1, letter));
  // The menu line was already on the screen before the key was sent, so finding it proves nothing
  // until the program has settled.
  settle();
  expectAt(s_, kCommandMenu, 11, 53);
}

void Shop::searchDate(std::string_view date) {
  s_.sendText("D");
  expectAt(s_, "Geben Sie das Datum", 16, 53);
  s_.sendText(date);
  s_.sendKeys({"Enter"});
  expectAt(s_, kCommandMenu, 11, 53);
  settle();
}

void Shop::changeAmount(std::string_view amount) {
  s_.sendText("V");
  expectAt(s_, "Mehrwertstatz: ", 16, 50);
  settle();
  s_.sendKeys({"Enter"});
  s_.sendKeys({"Enter"});
  s_.sendText(amount);
  s_.sendKeys({"Enter"});
  s_.sendKeys({"Enter"});
  expectAt(s_, kCommandMenu, 11, 53);
  settle();
}

void Shop::deleteCurrent(std::string_view answer) {
  s_.sendText("L");
  expectAt(s_, "Diesen Datensatz löschen?", 10, 50);
  settle();
  // An empty answer sends just Enter and so confirms the question as it stands.
  if (!answer.empty()) s_.sendText(answer);
  s_.sendKeys({"Enter"});
  expectAt(s_, kCommandMenu, 11, 53);
  settle();
}

void Shop::closeFolder(bool income) {
  s_.sendText("Z");
  // The direction comes from the caller, not from income_; it has to match the open folder, or
  // this wait fails.
  expectAt(s_, income ? "Weitere Einnahmen buchen?" : "Weitere Ausgaben buchen?", 12, 48);
  settle();
  s_.sendText("n");
  s_.sendKeys({"Enter"});
  atMainMenu();
}

int Shop::barRow(int firstRow, int lastRow, int col) const {
  constexpr int kCyan = 3;  // the enhanced colour of the colour set
  auto styles = s_.captureStyles();
  // Rows are scanned from the top, so the upper one wins if several are highlighted.
  for (int r = firstRow; r <= lastRow; ++r)
    if (styles.at(static_cast<std::size_t>(r)).at(static_cast<std::size_t>(col)).bg == kCyan)
      return r;
  return -1;
}

std::optional<int> Shop::ende() {
  // The bar stands on the prompt chosen last; ENDE is the last of the five.
  const int bar = barRow(12, 16, 60);
  if (bar < 0) stepFailed(s_, "no highlighted prompt in the main menu");
  // A bar on row 13 needs three Downs to reach ENDE on row 16; a bar already there needs none.
  for (int r = bar; r < 16; ++r)
    s_.sendKeys({"Down"});
  settle();
  s_.sendKeys({"Enter"});
  return s_.waitExit();
}

// ---------------------------------------------------------------------------

int programIn(const fs::path& dir) {
  std::error_code ec;
  // The cwd links in /proc show resolved paths, so a directory reached through a symlink would not
  // match without this.
  const fs::path want = fs::canonical(dir, ec);
  if (ec) return 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  int found = 0;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Keeps names made wholly of digits: "123" passes, while "self" and "12x" are skipped.
    if (pid <= 0 || *end != '\0') continue;
    const fs::path base = fs::path("/proc") / e->d_name;
    // A process may end during the scan or belong to another user; the error code turns both into
    // a skip instead of an exception.
    fs::path cwd = fs::read_symlink(base / "cwd", ec);
    if (ec || cwd != want) continue;
    fs::path exe = fs::read_symlink(base / "exe", ec);
    // A shell or the tmux server can share the working directory, so the executable's name
    // decides.
    if (ec || exe.filename() != "tavo3") continue;
    found = static_cast<int>(pid);
    break;
  }
  closedir(proc);
  return found;
}

bool hangUpTerminal(const fs::path& dir) {
  const int pid = programIn(dir);
  if (pid == 0) return false;
  // The program's own environment tells which tmux server it runs under; the variables there are
  // separated by zero bytes.
  std::ifstream env("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
  std::size_t at = 0;
  std::string socket;
  while (at < all.size()) {
    std::size_t nul = all.find('\0', at);
    if (nul == std::string::npos) nul = all.size();
    std::string_view var(all.data() + at, nul - at);
    if (var.starts_with("TMUX=")) {
      var.remove_prefix(5);
      // The socket path ends at the first comma: "/tmp/tmux-0/default,123,0" gives
      // "/tmp/tmux-0/default".
      socket = std::string(var.substr(0, var.find(',')));
    }
    at = nul + 1;
  }
  if (socket.empty()) return false;
  return runQuietly({"tmux", "-S", socket, "kill-server"}) == 0;
}

bool waitGone(const fs::path& dir, std::chrono::milliseconds timeout) {
  return waitUntil([&] { return programIn(dir) == 0; }, timeout);
}

// ---------------------------------------------------------------------------

namespace {

bool setImmutable(const fs::path& p, bool on, std::string& why) {
  // Read access is enough to reach the flags and also works for a directory; O_NONBLOCK keeps the
  // open from waiting on a FIFO.
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    why = std::string("open: ") + std::strerror(errno);
    return false;
  }
  int flags = 0;
  // The present flags are read first so that the other attributes stay unchanged when the set is
  // written back.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  // errno is read before close, which may overwrite it.
  if (!ok) why = std::string("the immutable flag: ") + std::strerror(errno);
  ::close(fd);
  return ok;
}

}  // namespace

Immutable::Immutable(const fs::path& p) : path_(p) {
  ok_ = setImmutable(p, true, why_);
}

Immutable::~Immutable() {
  std::string ignored;
  // Clears the flag only if this object set it. Until then the path cannot be deleted, so the
  // object has to go before its directory is cleaned up.
  if (ok_) setImmutable(path_, false, ignored);
}

SmallDisk::SmallDisk(const fs::path& mountPoint, std::size_t bytes) : path_(mountPoint) {
  std::error_code ec;
  fs::create_directories(path_, ec);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  // Mounting needs privileges. Without them the path stays an ordinary directory and ok() is
  // false.
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    ok_ = true;
  } else {
    why_ = std::string("mount -t tmpfs: ") + std::strerror(errno);
  }
}

SmallDisk::~SmallDisk() {
  // A detached unmount succeeds even while files there are open, which leaves the empty mount
  // point free to be removed.
  if (ok_) ::umount2(path_.c_str(), MNT_DETACH);
  std::error_code ec;
  fs::remove(path_, ec);
}

void SmallDisk::fill() {
  // Call this only when ok() holds; otherwise path_ lies on the surrounding file system and the
  // loops would fill that one.
  int fd = ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // Single bytes use up what is left once a whole block no longer fits.
  while (::write(fd, "x", 1) > 0) {
  }
  ::close(fd);
}

std::string crashSigns(const std::string& text) {
  for (const char* sign :
       {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer",
        "runtime error:", "Segmentation fault", "core dumped", "terminate called"}) {
    std::size_t at = text.find(sign);
    if (at != std::string::npos) {
      std::size_t from = text.rfind('\n', at);
      from = from == std::string::npos ? 0 : from + 1;
      // Returns the whole line around the sign: "ok\nx runtime error: y\n" has it at 5, the line
      // starts at 3, and the result is "x runtime error: y". The signs are tried in list order, so
      // the line returned need not be the earliest.
      return text.substr(from, text.find('\n', at) - from);
    }
  }
  return {};
}

}  // namespace tavo3::test
