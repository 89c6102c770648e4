// The measuring children that run the whole program: runProgram as main()
// builds it, with the timing terminal instead of curses and a file printer in the
// working directory, driven by a script of the keys a user would type. Every
// figure is a key from its hand-over to the next drawn screen and key wait.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/context/app.h"
#include "app/shell/tavo3.h"
#include "bench_common.h"
#include "books/booking_table.h"
#include "books/system_data.h"
#include "gen/headless.h"
#include "journal/cash_balance.h"
#include "journal/journal.h"
#include "storage/table.h"
#include "ui/devices/printer_port.h"
#include "ui/devices/tone.h"
#include "ui/terminal/console.h"
#include "ui/widgets/colors.h"

namespace tavo3::bench {
namespace {

namespace fs = std::filesystem;

const char* const kPrinterFile = "DRUCKER.PRN";

struct Program {
  TimingTerminal term{benchToday()};
  Console con{term, term};
  gen::ThrowingHandlers handlers{"benchmark: "};
  std::unique_ptr<PrinterPort> printer = makeFilePrinter(kPrinterFile);
  ColorRoles roles;
  SilentTone tone;
  SystemData sys;
  BookingTable table{con.environment()};
  // The change journal beside EA.DBF, as main() keeps it.
  journal::Journal journal{findFileNoCase(journal::kJournalName), kVersion};
  // The cash registers' balances, as main() keeps them: the folders of a
  // register (densest, sparsest) show theirs on every key.
  CashBalances balances;
  App app{con, table, sys, roles, tone, Ledger(table, &journal), &balances};
  Program() {
    con.setHandlers(handlers);
    con.device().setPrinter(printer.get());
  }

  // Runs the program until the script is used up at a key wait.
  void run() {
    try {
      runProgram(app);
    } catch (const ScriptDone&) {
      return;
    }
    throw std::runtime_error("benchmark: the program ended before its script");
  }
  Key enter() const { return Key::of(Key::kEnter); }
  Key down() const { return Key::of(Key::kDown); }
  void keys(std::string_view chars) { term.add(chars); }
  void key(Key k, std::string label = {}) { term.add(k, std::move(label)); }
  void downs(int n) {
    for (int i = 0; i < n; ++i)
      key(down());
  }
};

// dd mm yy as typed into a date field.
std::string typed(Date d) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", d.day(), d.month(), d.year() % 100);
  return buf;
}

// From the main menu into a folder: the source menu's bar starts on the
// first entry.
void openFolder(Program& p, const FolderCase& f) {
  p.keys(f.expense ? "A" : "E");
  p.downs(f.source - 1);
  p.key(p.enter(), "open");
}

// Start-up (with or without a valid index) to the main menu: the time from
// the start of runProgram to its first key wait at the main menu, and the splash
// key's share (DAT.MEM, table, index, main screen).
int startUp() {
  const double wall0 = wallMs(), cpu0 = cpuMs();
  Program p;
  p.key(p.enter(), "after_splash");
  p.run();
  emit(Timing{"startup", p.term.lastWaitWall() - wall0, p.term.lastWaitCpu() - cpu0, peakKiB()});
  for (const Timing& t : p.term.timings())
    emit(t);
  emitValue("indexed", p.table.indexed() ? 1 : 0);
  return 0;
}

// Opening, ten steps forward, ten back and ten date searches for days
// spread over the ten years (`seed` picks them).
int folderKeys(const FolderCase& f, unsigned seed) {
  Program p;
  p.key(p.enter());
  openFolder(p, f);
  for (int i = 0; i < 10; ++i)
    p.key(Key::character('+'), "forward");
  for (int i = 0; i < 10; ++i)
    p.key(Key::character('-'), "back");
  const Date first = *Date::fromYmd(1990, 1, 1);
  const long span = dataEnd().julian() - first.julian() + 1;
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (int i = 0; i < 10; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    p.keys("D");
    p.keys(typed(first.plusDays(static_cast<long>((x >> 33) % span))));
    p.key(p.enter(), "date");
  }
  p.run();
  for (const Timing& t : p.term.timings())
    emit(t);
  return 0;
}

// The record count in EA.DBF's header, as the file stands.
std::uint32_t storedRecords() {
  std::ifstream in("EA.DBF", std::ios::binary);
  unsigned char h[8] = {};
  if (!in.read(reinterpret_cast<char*>(h), sizeof h))
    throw std::runtime_error("benchmark: EA.DBF unreadable");
  return h[4] | h[5] << 8 | h[6] << 16 | static_cast<std::uint32_t>(h[7]) << 24;
}

// A new cash sale in the folder, to the folder showing it.
int booking(const FolderCase& f) {
  const std::uint32_t before = storedRecords();
  Program p;
  p.key(p.enter(), "after_splash");
  openFolder(p, f);
  p.keys("N");
  p.keys(typed(*Date::fromYmd(1998, 6, 15)));
  p.key(p.enter());
  p.key(p.enter());  // the chooser's first type
  p.keys("100.00");
  p.key(p.enter());
  p.keys("2");
  p.key(p.enter(), "booking");
  p.run();
  // Timed only if it was a booking: written to the file, not a key the
  // mask refused.
  if (storedRecords() != before + 1)
    throw std::runtime_error("benchmark: the booking did not reach EA.DBF");
  for (const Timing& t : p.term.timings())
    emit(t);
  return 0;
}

// The 26th deletion (DAT.MEM counts 25): the booking marked, the marked one
// in a hundred removed, the index rebuilt, the folder shown again.
int reorganisation(const FolderCase& f) {
  Program p;
  p.key(p.enter());
  openFolder(p, f);
  p.keys("LJ");
  p.key(p.enter(), "reorganise");
  p.run();
  for (const Timing& t : p.term.timings())
    emit(t);
  emitValue("kzaehl", p.sys.KZAEHL.value());
  return 0;
}

// A report to the printer: of one source (0: the overall statement) from
// `from` to `to`, every booking with the totals; timed from the last answer
// to the "Weiter mit Taste ..." wait after it.
int report(int source, Date from, Date to) {
  {
    Program p;
    p.key(p.enter());
    p.keys("B");
    if (source == 0) {
      p.keys("G");
    } else if (source <= 3) {
      p.keys("K");
      p.downs(source - 1);
      p.key(p.enter());
    } else {
      p.downs(1);
      p.key(p.enter());
      p.downs(source - 4);
      p.key(p.enter());
    }
    p.keys(typed(from));
    p.key(p.enter());
    p.keys(typed(to));
    p.key(p.enter());
    p.key(p.enter());  // DRUCKER
    p.key(p.enter());  // with the internal movements
    p.key(p.enter(), "report");
    p.run();
    for (const Timing& t : p.term.timings())
      emit(t);
    bool waiting = false;
    for (int r = 0; r < 25 && !waiting; ++r)
      waiting = p.term.lastScreen().rowText(r).find("Weiter mit Taste") != std::string::npos;
    if (!waiting) throw std::runtime_error("benchmark: the report did not end at its key wait");
  }
  std::error_code ec;
  emitValue("printed_bytes", static_cast<double>(fs::file_size(kPrinterFile, ec)));
  return 0;
}

Date parseDate(const std::string& s) {
  auto d = Date::parseStored(s);
  if (!d || d->empty()) throw std::runtime_error("benchmark: bad date " + s);
  return *d;
}

}  // namespace

int runProgramChild(const std::string& scenario, const std::vector<std::string>& args) {
  auto folderArg = [&]() -> const FolderCase& {
    const FolderCase* f = args.empty() ? nullptr : findFolder(args[0]);
    if (!f) throw std::runtime_error("benchmark: " + scenario + " needs a folder");
    return *f;
  };
  if (scenario == "startup") return startUp();
  if (scenario == "keys")
    return folderKeys(folderArg(),
                      args.size() > 1 ? static_cast<unsigned>(std::stoul(args[1])) : 1u);
  if (scenario == "booking") return booking(folderArg());
  if (scenario == "reorganise") return reorganisation(folderArg());
  if (scenario == "report" && args.size() == 3)
    return report(std::stoi(args[0]), parseDate(args[1]), parseDate(args[2]));
  return -1;  // not one of these
}

}  // namespace tavo3::bench
