// tavo3_realbench: what a user waits for, timed on the release binaries as
// they are started: tavo3 on a pseudo-terminal of 80 x 25 (and, beside it,
// inside tmux), the companions on books with a change journal, each figure
// from a fresh process. Several builds can be compared (--program
// NAME=DIR, the first is "the program"); their runs alternate, so a change
// of the machine's load falls on all of them. Beside them: what the machine
// itself needs for the same bytes (reading EA.DBF, SHA-256 of the journal,
// a loop over one year's records), and ledger and hledger on the same
// bookings.
//
//   tavo3_realbench [--program NAME=DIR]... [--sizes=1000000,10000000]
//                   [--reps=5] [--data=DIR] [--only=LIST] [--cpus=LIST]
//                   [--sorted] [--no-tmux]
//
// Figures are printed as Markdown tables on stdout, every single run as
// tab-separated lines into DATA/runs.tsv.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "program_run.h"

namespace tavo3::realbench {
namespace {

namespace fs = std::filesystem;

struct Program {
  std::string name;
  fs::path dir;
  fs::path bin(const char* n) const { return dir / n; }
};

struct Options {
  std::vector<Program> programs;
  std::vector<unsigned> sizes{1'000'000};
  std::vector<bool> shuffled{true};
  int reps = 5;
  fs::path data;
  std::set<std::string> only;  // empty: everything
  std::string cpus;
  bool tmux = true;
  bool wants(const std::string& s) const { return only.empty() || only.count(s); }
};

fs::path selfExe() {
  return fs::read_symlink("/proc/self/exe");
}

// ---------------------------------------------------------------------------
// Samples and figures

struct Sample {
  double wall = -1, cpu = -1, peak = -1;
};

struct Figures {
  // figure -> column (program, or program in tmux) -> samples
  std::vector<std::string> order;
  std::map<std::string, std::map<std::string, std::vector<Sample>>> all;
  std::ofstream* log = nullptr;
  std::string set;

  void add(const std::string& figure, const std::string& column, Sample s) {
    if (!all.count(figure)) order.push_back(figure);
    all[figure][column].push_back(s);
    if (log)
      *log << set << '\t' << figure << '\t' << column << '\t' << s.wall << '\t' << s.cpu << '\t'
           << s.peak << '\n'
           << std::flush;
  }
};

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::string ms(double v) {
  char buf[32];
  if (v < 0) return "-";
  if (v >= 10'000)
    std::snprintf(buf, sizeof buf, "%.1f s", v / 1000);
  else if (v >= 1000)
    std::snprintf(buf, sizeof buf, "%.2f s", v / 1000);
  else if (v >= 100)
    std::snprintf(buf, sizeof buf, "%.0f ms", v);
  else if (v >= 1)
    std::snprintf(buf, sizeof buf, "%.1f ms", v);
  else
    std::snprintf(buf, sizeof buf, "%.0f µs", v * 1000);
  return buf;
}

std::string mb(double bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
  return buf;
}

struct Stat {
  double med = -1, lo = -1, hi = -1;
  int n = 0;
};

Stat stat(const std::vector<Sample>& s, double Sample::*field) {
  std::vector<double> v;
  for (const Sample& x : s)
    if (x.*field >= 0) v.push_back(x.*field);
  Stat r;
  if (v.empty()) return r;
  r.med = median(v);
  r.lo = *std::min_element(v.begin(), v.end());
  r.hi = *std::max_element(v.begin(), v.end());
  r.n = static_cast<int>(v.size());
  return r;
}

std::string cell(const Stat& s) {
  if (s.n == 0) return "-";
  if (s.n == 1) return ms(s.med);
  return ms(s.med) + " (" + ms(s.lo) + "–" + ms(s.hi) + ")";
}

// ---------------------------------------------------------------------------
// The data sets: the generator's bookings in the ten years up to 1999 (so
// every date can be typed: two-digit years are read as 19yy).

void syncDir(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
}

void copyBooks(const fs::path& from, const fs::path& to, bool withJournal) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const char* n : {"EA.DBF", "EADAT.NTX", "DAT.MEM", "EAPROT.LOG"}) {
    if (!withJournal && std::strcmp(n, "EAPROT.LOG") == 0) continue;
    if (fs::exists(from / n)) fs::copy_file(from / n, to / n);
  }
  // On the disk before the program starts, as a shop's files are: a sync
  // the program does must not pay for the copy just made.
  syncDir(to);
}

struct DataSet {
  std::string name;
  fs::path base;   // as generated: no journal
  fs::path books;  // with the journal of its first start
  double eaMB = 0;
  unsigned n = 0;
};

struct Suite {
  Options opt;
  std::ofstream log;

  const Program& first() const { return opt.programs.front(); }

  // Programs in an order that turns with the run, so none is always first.
  std::vector<const Program*> turn(int rep) const {
    std::vector<const Program*> v;
    for (std::size_t i = 0; i < opt.programs.size(); ++i)
      v.push_back(&opt.programs[(i + rep) % opt.programs.size()]);
    return v;
  }

  // ---- the program on a terminal

  struct Started {
    double wall;  // the splash's and the main menu's work, without the typing
  };

  static bool shows(ProgramRun& run, const std::string& text) {
    return run.takeOutput().find(text) != std::string::npos;
  }

  // From the exec to the main menu's key wait: the splash's own work and
  // the main menu's after the key that passes it.
  static Started startToMenu(ProgramRun& run) {
    const std::int64_t splash = run.waitForKeyWait();
    if (!shows(run, "VERSION")) throw std::runtime_error("no splash on the screen");
    const KeyTime k = run.timed(Keys::enter());
    if (!shows(run, "ENDE")) throw std::runtime_error("no main menu after the splash");
    return {static_cast<double>(splash - run.startedNs()) / 1e6 + k.wallMs};
  }

  // From the main menu (the bar anywhere): ENDE.
  static RunEnd end(ProgramRun& run) {
    run.type(Keys::end());
    run.press(Keys::enter());
    const RunEnd e = run.finish();
    if (e.status > 0)
      throw std::runtime_error("the program ended with status " + std::to_string(e.status));
    return e;
  }

  // Where a run is: the pseudo-terminal as xterm (every program), and for
  // the side-by-side check the pseudo-terminal as "screen" and tmux, whose
  // panes are "screen": ncurses works differently per terminal type.
  struct Where {
    Host host;
    std::string term;
  };
  std::string column(const Program& p, const Where& w) const {
    if (w.host == Host::Tmux) return p.name + " in tmux";
    return w.term == "xterm" ? p.name : p.name + " TERM=" + w.term;
  }
  ProgramRun launch(const Program& p, const Where& w, const fs::path& dir) const {
    return ProgramRun(w.host, p.bin("tavo3"), dir, selfExe(), opt.cpus, w.term);
  }

  void startUp(Figures& f, const Program& p, const Where& h, const fs::path& dir,
               const std::string& label, double eaMB) {
    ProgramRun run = launch(p, h, dir);
    const Started s = startToMenu(run);
    const double cpu = run.processCpuMs();
    const RunEnd e = end(run);
    f.add(label, column(p, h), {s.wall, cpu, e.peakMB < 0 ? -1 : e.peakMB / eaMB});
    // The same run's whole CPU, ENDE given at once: what threads the start
    // leaves working (a check of the journal) add to it.
    if (e.cpuMs >= 0) f.add(label + ", ENDE at once: whole run", column(p, h), {-1, e.cpuMs, -1});
  }

  void folderKeys(Figures& f, const Program& p, const Where& h, const fs::path& dir) {
    ProgramRun run = launch(p, h, dir);
    startToMenu(run);
    // Timed once the start's own background work is done, as a user's
    // first keys come a few seconds after the menu; how long it runs is a
    // figure of its own.
    const double background = run.waitForOwnThreads();
    f.add("background work after the main menu", column(p, h), {background, -1, -1});
    run.type(Keys::of("E"));  // Einnahmen: the source menu, Kasse 1 first
    const KeyTime open = run.timed(Keys::enter());
    run.type(Keys::of("D"));
    run.type(Keys::of("150698"));
    const KeyTime date = run.timed(Keys::enter());
    std::vector<KeyTime> steps;
    for (const char* k : {"+", "-"})
      for (int i = 0; i < 20; ++i)
        steps.push_back(run.timed(Keys::of(k)));
    run.type(Keys::of("Z"));
    run.type(Keys::of("N"));
    run.type(Keys::enter());
    end(run);
    const std::string c = column(p, h);
    f.add("folder: open Kasse 1 income", c, {open.wallMs, open.cpuMs, -1});
    f.add("folder: date search", c, {date.wallMs, date.cpuMs, -1});
    std::vector<double> w, u;
    double worst = 0;
    for (const KeyTime& k : steps) {
      w.push_back(k.wallMs);
      u.push_back(k.cpuMs);
      worst = std::max(worst, k.cpuMs);
    }
    worst = std::max({worst, open.cpuMs, date.cpuMs});
    f.add("folder: + / - (median of 40 keys)", c, {median(w), median(u), -1});
    f.add("folder: slowest of the 42 keys (CPU)", c, {-1, worst, -1});
  }

  // A report to the printer file, every booking with the totals: of one
  // register (source 1..3) or the overall statement (0).
  void report(Figures& f, const Program& p, const Where& h, const fs::path& dir, int source,
              const std::string& from, const std::string& to, const std::string& label,
              std::map<std::string, std::set<std::string>>& md5s) {
    const fs::path printed = dir / "DRUCKER.PRN";
    fs::remove(printed);
    ProgramRun run = launch(p, h, dir);
    const Started s = startToMenu(run);
    run.waitForOwnThreads();
    run.type(Keys::of("B"));
    if (source == 0) {
      run.type(Keys::of("G"));
    } else {
      run.type(Keys::of("K"));
      for (int i = 1; i < source; ++i)
        run.type(Keys::down());
      run.type(Keys::enter());
    }
    run.type(Keys::of(from));
    run.type(Keys::enter());
    run.type(Keys::of(to));
    run.type(Keys::enter());
    run.type(Keys::enter());  // DRUCKER
    run.type(Keys::enter());  // with the internal movements
    run.takeOutput();
    const KeyTime k = run.timed(Keys::enter());  // all bookings with the totals
    if (!shows(run, "Weiter")) throw std::runtime_error(label + ": no end of the report on screen");
    run.type(Keys::enter());
    run.type(Keys::of("Z"));
    end(run);
    f.add(label, column(p, h), {k.wallMs, k.cpuMs, -1});
    f.add(label + " + start-up", column(p, h), {k.wallMs + s.wall, -1, -1});
    md5s[label + ", " + p.name].insert(md5(printed));
    fs::remove(printed);
  }

  static std::string md5(const fs::path& file) {
    FILE* f = ::popen(("md5sum '" + file.string() + "'").c_str(), "r");
    char buf[64] = {};
    if (!f || !std::fgets(buf, 33, f)) throw std::runtime_error("md5sum failed");
    ::pclose(f);
    return buf;
  }

  // ---- data

  DataSet prepare(unsigned n, bool shuffled) {
    DataSet d;
    d.n = n;
    d.name = std::string(shuffled ? "shuffled" : "sorted") + "-" + std::to_string(n);
    const fs::path root = opt.data / d.name;
    d.base = root / "base";
    d.books = root / "books";
    if (!fs::exists(d.base / "EA.DBF")) {
      std::fprintf(stderr, "generating %s ...\n", d.name.c_str());
      const fs::path tmp = root / "making";
      fs::remove_all(tmp);
      fs::create_directories(root);
      std::vector<std::string> gen{first().bin("tavo3-gen").string()};
      if (shuffled) gen.push_back("--shuffled");
      gen.insert(gen.end(), {std::to_string(n), tmp.string(), "1999-12-31"});
      if (runCommand(gen, {}, root / "gen.err").status != 0)
        throw std::runtime_error("tavo3-gen failed, see " + (root / "gen.err").string());
      fs::rename(tmp, d.base);
    }
    if (!fs::exists(d.books / "EAPROT.LOG")) {
      std::fprintf(stderr, "first start on %s (the journal) ...\n", d.name.c_str());
      copyBooks(d.base, d.books, false);
      ProgramRun run = launch(first(), {Host::Pty, "xterm"}, d.books);
      startToMenu(run);
      end(run);
      if (!fs::exists(d.books / "EAPROT.LOG")) throw std::runtime_error("no journal made");
      syncDir(d.books);
    }
    d.eaMB = static_cast<double>(fs::file_size(d.base / "EA.DBF")) / 1e6;
    return d;
  }

  // ---- the pieces of the suite

  void printTable(const Figures& f, const std::string& title) {
    std::vector<std::string> cols;
    for (const std::string& fig : f.order)
      for (const auto& [c, s] : f.all.at(fig))
        if (std::find(cols.begin(), cols.end(), c) == cols.end()) cols.push_back(c);
    std::printf("\n### %s\n\n| figure |", title.c_str());
    for (const std::string& c : cols)
      std::printf(" %s wall | %s CPU |", c.c_str(), c.c_str());
    std::printf(" peak × EA.DBF |\n|---|");
    for (std::size_t i = 0; i < cols.size(); ++i)
      std::printf("---|---|");
    std::printf("---|\n");
    for (const std::string& fig : f.order) {
      std::printf("| %s |", fig.c_str());
      std::string peak;
      for (const std::string& c : cols) {
        auto it = f.all.at(fig).find(c);
        if (it == f.all.at(fig).end()) {
          std::printf(" | |");
          continue;
        }
        std::printf(" %s | %s |", cell(stat(it->second, &Sample::wall)).c_str(),
                    cell(stat(it->second, &Sample::cpu)).c_str());
        const Stat pk = stat(it->second, &Sample::peak);
        if (pk.n) {
          char b[48];
          std::snprintf(b, sizeof b, "%s%s %.2f", peak.empty() ? "" : ", ", c.c_str(), pk.med);
          peak += b;
        }
      }
      std::printf(" %s |\n", peak.c_str());
    }
    std::fflush(stdout);
  }

  // The suite's pseudo-terminal against the real program in tmux, on the
  // same terminal type: the ratio of the medians, wall and CPU.
  void printSideBySide(const Figures& f, const std::string& title) {
    const std::string pty = first().name + " TERM=screen", tmux = first().name + " in tmux";
    std::printf(
        "\n### %s\n\n| figure | pseudo-terminal wall | tmux wall | tmux / pty | "
        "pseudo-terminal CPU | tmux CPU | tmux / pty |\n|---|---|---|---|---|---|---|\n",
        title.c_str());
    for (const std::string& fig : f.order) {
      const auto& cols = f.all.at(fig);
      if (!cols.count(pty) || !cols.count(tmux)) continue;
      std::printf("| %s |", fig.c_str());
      for (double Sample::*field : {&Sample::wall, &Sample::cpu}) {
        const Stat a = stat(cols.at(pty), field), b = stat(cols.at(tmux), field);
        if (a.n && b.n)
          std::printf(" %s | %s | %.2f |", ms(a.med).c_str(), ms(b.med).c_str(), b.med / a.med);
        else
          std::printf(" - | - | - |");
      }
      std::printf("\n");
    }
    std::fflush(stdout);
  }

  void programFigures(const DataSet& d) {
    Figures f;
    f.log = &log;
    f.set = d.name;
    std::map<std::string, std::set<std::string>> md5s;
    const int reps = d.n >= 10'000'000 ? std::min(opt.reps, 3) : opt.reps;
    std::vector<Where> hosts{{Host::Pty, "xterm"}};
    if (opt.tmux) {
      hosts.push_back({Host::Pty, "screen"});
      hosts.push_back({Host::Tmux, "screen"});
    }
    auto each = [&](const std::function<void(const Program&, const Where&)>& fn) {
      for (int r = 0; r < reps; ++r)
        for (const Where& h : hosts)
          for (const Program* p : turn(r))
            if (h.term == "xterm" || p == &first()) fn(*p, h);
    };
    if (opt.wants("startup")) {
      std::fprintf(stderr, "%s: start-up\n", d.name.c_str());
      each([&](const Program& p, const Where& h) {
        startUp(f, p, h, d.books, "start-up to the main menu", d.eaMB);
      });
    }
    if (opt.wants("keys")) {
      std::fprintf(stderr, "%s: folder keys\n", d.name.c_str());
      each([&](const Program& p, const Where& h) { folderKeys(f, p, h, d.books); });
    }
    if (opt.wants("year")) {
      std::fprintf(stderr, "%s: year report\n", d.name.c_str());
      each([&](const Program& p, const Where& h) {
        report(f, p, h, d.books, 1, "010198", "311298", "year report Kasse 1, 1998", md5s);
      });
    }
    if (opt.wants("full")) {
      std::fprintf(stderr, "%s: full report\n", d.name.c_str());
      each([&](const Program& p, const Where& h) {
        report(f, p, h, d.books, 0, "010190", "311299", "full report 1990–1999", md5s);
      });
    }
    if (opt.wants("takeover")) {
      std::fprintf(stderr, "%s: first start without a journal\n", d.name.c_str());
      const fs::path dir = opt.data / d.name / "takeover";
      for (int r = 0; r < std::min(reps, 3); ++r)
        for (const Program* p : turn(r)) {
          copyBooks(d.base, dir, false);
          startUp(f, *p, {Host::Pty, "xterm"}, dir, "first start without a journal (takeover)",
                  d.eaMB);
        }
      fs::remove_all(dir);
    }
    printTable(f, d.name +
                      ": tavo3 (wall, and CPU: start-up and takeover the whole process "
                      "up to the main menu, keys and reports the main thread)");
    if (opt.tmux) printSideBySide(f, d.name + ": the same keys on the pseudo-terminal and in tmux");
    if (!md5s.empty()) {
      std::printf("\nPrinted bytes (md5 of DRUCKER.PRN, every run):\n\n");
      for (const auto& [what, sums] : md5s) {
        std::string all;
        for (const std::string& s : sums)
          all += (all.empty() ? "" : " ") + s;
        std::printf("- %s: %s%s\n", what.c_str(), all.c_str(),
                    sums.size() > 1 ? "  **differ between runs**" : "");
      }
    }
    if (opt.wants("tools")) tools(d, f);
  }

  void companions(const DataSet& d) {
    Figures f;
    f.log = &log;
    f.set = d.name;
    const fs::path out = opt.data / d.name / "out";
    const std::string C = d.books.string();
    struct Cmd {
      std::string label, program;
      std::vector<std::string> args;
    };
    // datev is not among them: it refuses the generator's books (internal
    // movements carry a VAT rate), so it would time its refusal.
    const std::vector<Cmd> cmds{
        {"export gdpdu", "tavo3-export", {"gdpdu", "-C", C, "-o", (out / "gdpdu").string()}},
        {"export sqlite", "tavo3-export", {"sqlite", "-C", C, "-o", (out / "b.sqlite").string()}},
        {"export csv", "tavo3-export", {"csv", "-C", C, "-o", (out / "b.csv").string()}},
        {"export hledger",
         "tavo3-export",
         {"hledger", "-C", C, "-o", (out / "b.journal").string()}},
        {"export monat, year 1998",
         "tavo3-export",
         {"monat", "-C", C, "--jahr", "1998", "-o", (out / "jahr.html").string()}},
        {"export monat, March 1998",
         "tavo3-export",
         {"monat", "-C", C, "--monat", "1998-03", "-o", (out / "monat.html").string()}},
        {"export ustva, year 1998",
         "tavo3-export",
         {"ustva", "-C", C, "--jahr", "1998", "-o", (out / "ustva.txt").string()}},
        {"export kassenbuch, Kasse 1, 1998",
         "tavo3-export",
         {"kassenbuch", "-C", C, "--quelle", "1", "--von", "01.01.1998", "--bis", "31.12.1998",
          "-o", (out / "kassenbuch.html").string()}},
        {"tavo3-pruefen", "tavo3-pruefen", {C}},
    };
    const int reps = std::min(opt.reps, 3);
    for (const Cmd& c : cmds) {
      std::fprintf(stderr, "%s: %s\n", d.name.c_str(), c.label.c_str());
      for (int r = 0; r < reps; ++r)
        for (const Program* p : turn(r)) {
          fs::remove_all(out);
          fs::create_directories(out);
          std::vector<std::string> argv{p->bin(c.program.c_str()).string()};
          argv.insert(argv.end(), c.args.begin(), c.args.end());
          const CommandRun cr = runCommand(argv, {}, out / "stderr", opt.cpus);
          // The checker answers 1 for findings (the generated registers go
          // below zero on some days); anything else is a failure.
          const bool ok = cr.status == 0 || (c.program == "tavo3-pruefen" && cr.status == 1);
          if (!ok) {
            std::ifstream err(out / "stderr");
            std::string line;
            std::getline(err, line);
            std::fprintf(stderr, "  %s %s failed (%d): %s\n", p->name.c_str(), c.label.c_str(),
                         cr.status, line.c_str());
            continue;
          }
          f.add(c.label, p->name, {cr.wallMs, cr.cpuMs, cr.peakMB / d.eaMB});
        }
    }
    fs::remove_all(out);
    printTable(f, d.name + ": companions with a journal of " + std::to_string(d.n) +
                      " entries (wall, CPU of the process, peak)");
  }

  void limits(const DataSet& d) {
    Figures f;
    f.log = &log;
    f.set = d.name;
    const std::string ea = (d.books / "EA.DBF").string();
    const std::string journal = (d.books / "EAPROT.LOG").string();
    const fs::path err = opt.data / d.name / "limits.err";
    std::fprintf(stderr, "%s: the machine's limits\n", d.name.c_str());
    for (int r = 0; r < std::min(opt.reps, 3); ++r) {
      auto add = [&](const std::string& label, const std::vector<std::string>& argv) {
        const CommandRun cr = runCommand(argv, {}, err);
        if (cr.status == 0) f.add(label, "machine", {cr.wallMs, cr.cpuMs, -1});
      };
      add("cat EA.DBF > /dev/null", {"cat", ea});
      add("sha256sum EAPROT.LOG", {"sha256sum", journal});
      add("openssl dgst -sha256 EAPROT.LOG", {"openssl", "dgst", "-sha256", journal});
      // The loops run in a fresh process of this harness, which prints
      // what it timed.
      std::string cmd = "'";
      cmd += selfExe().string();
      cmd += "' --year-loop '";
      cmd += ea;
      cmd += "' 1 1998";
      FILE* p = ::popen(cmd.c_str(), "r");
      char line[256];
      while (p && std::fgets(line, sizeof line, p)) {
        char label[128];
        double v = 0;
        if (std::sscanf(line, "%lf %127[^\n]", &v, label) == 2) f.add(label, "machine", {v, v, -1});
      }
      if (p) ::pclose(p);
    }
    printTable(f, d.name + ": the machine's limits (EA.DBF " + mb(d.eaMB * 1e6) + ", EAPROT.LOG " +
                      mb(static_cast<double>(fs::file_size(d.books / "EAPROT.LOG"))) + ")");
  }

  // ledger and hledger on the same bookings (tavo3-export hledger of the
  // same EA.DBF), the same question: the register of Kasse 1 in 1998.
  void tools(const DataSet& d, const Figures& program) {
    const fs::path j = opt.data / d.name / "books.journal";
    if (!fs::exists(j)) {
      const CommandRun cr = runCommand({first().bin("tavo3-export").string(), "hledger", "-C",
                                        d.books.string(), "-o", j.string()},
                                       {}, opt.data / d.name / "tools.err");
      if (cr.status != 0) throw std::runtime_error("tavo3-export hledger failed");
    }
    const std::string key = "year report Kasse 1, 1998 + start-up";
    std::printf("\n### %s: ledger and hledger, register of Kasse 1 in 1998\n\n", d.name.c_str());
    std::printf("| tool | wall (one run) | ");
    for (const Program& p : opt.programs)
      std::printf("× %s's start-up + year report | ", p.name.c_str());
    std::printf("\n|---|---|");
    for (std::size_t i = 0; i < opt.programs.size(); ++i)
      std::printf("---|");
    std::printf("\n");
    const struct {
      const char* name;
      std::vector<std::string> argv;
    } tools[] = {
        {"ledger",
         {"ledger", "-f", j.string(), "-b", "1998/01/01", "-e", "1999/01/01", "register",
          "Aktiva:Kasse 1"}},
        {"hledger",
         {"hledger", "-f", j.string(), "register", "-b", "1998-01-01", "-e", "1999-01-01",
          "Aktiva:Kasse 1"}},
    };
    for (const auto& t : tools) {
      std::fprintf(stderr, "%s: %s\n", d.name.c_str(), t.name);
      const CommandRun cr = runCommand(t.argv, {}, opt.data / d.name / "tools.err");
      if (cr.status != 0) {
        std::printf("| %s | failed (%d) |\n", t.name, cr.status);
        continue;
      }
      std::printf("| %s | %s |", t.name, ms(cr.wallMs).c_str());
      for (const Program& p : opt.programs) {
        double own = -1;
        if (program.all.count(key) && program.all.at(key).count(p.name))
          own = stat(program.all.at(key).at(p.name), &Sample::wall).med;
        if (own > 0)
          std::printf(" %.0f × (%s) |", cr.wallMs / own, ms(own).c_str());
        else
          std::printf(" - |");
      }
      std::printf("\n");
      log << d.name << '\t' << t.name << "\tmachine\t" << cr.wallMs << '\t' << cr.cpuMs << '\t'
          << cr.peakMB << '\n';
    }
    std::fflush(stdout);
  }

  void run() {
    fs::create_directories(opt.data);
    log.open(opt.data / "runs.tsv", std::ios::app);
    std::printf("## tavo3_realbench, %d runs a figure", opt.reps);
    for (const Program& p : opt.programs)
      std::printf(", %s = %s", p.name.c_str(), p.dir.c_str());
    std::printf("\n");
    std::fflush(stdout);
    for (unsigned n : opt.sizes)
      for (bool sh : opt.shuffled) {
        const DataSet d = prepare(n, sh);
        std::printf("\n## %s (EA.DBF %.1f MB)\n", d.name.c_str(), d.eaMB);
        std::string load;
        {
          std::ifstream in("/proc/loadavg");
          std::getline(in, load);
        }
        std::printf("\nload average at the start: %s\n", load.c_str());
        programFigures(d);
        if (opt.wants("companions")) companions(d);
        if (opt.wants("limits")) limits(d);
        std::ifstream in("/proc/loadavg");
        std::getline(in, load);
        std::printf("\nload average at the end: %s\n", load.c_str());
      }
    // A child forked from here starts with this process's resident pages
    // counted in its peak (Linux keeps the high-water mark across exec):
    // the floor of every peak above.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0)
        std::printf("\nthe harness's own peak: %s\n", line.c_str() + 6);
  }
};

// ---------------------------------------------------------------------------
// The loop over one year's records, the floor of a year report: EA.DBF
// read whole first (not timed), then (1) every record looked at for the
// register and year, (2) the year's records of the register visited in date
// order, as a report walks them, each amount read from its text and summed.

std::int64_t amountCents(const char* p, int len) {
  std::int64_t v = 0;
  bool neg = false;
  for (int i = 0; i < len; ++i) {
    const char c = p[i];
    if (c == '-') neg = true;
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  }
  return neg ? -v : v;
}

int yearLoop(const char* file, int source, int year) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 32) return 1;
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at]) |
                                 static_cast<unsigned char>(b[at + 1]) << 8);
  };
  const std::uint32_t n = u16(4) | u16(6) << 16;
  const unsigned header = u16(8), recLen = u16(10);
  int datum = -1, quelle = -1, brutto = -1, bruttoLen = 0;
  for (std::size_t at = 32, off = 1; at + 32 <= header && b[at] != 0x0d; at += 32) {
    const std::string name(&b[at], strnlen(&b[at], 11));
    const int len = static_cast<unsigned char>(b[at + 16]);
    if (name == "DATUM") datum = static_cast<int>(off);
    if (name == "QUELLE") quelle = static_cast<int>(off);
    if (name == "BRUTTO") brutto = static_cast<int>(off), bruttoLen = len;
    off += len;
  }
  if (datum < 0 || quelle < 0 || brutto < 0) return 1;
  const char* recs = b.data() + header;
  char y[5];
  std::snprintf(y, sizeof y, "%04d", year);
  const char q = static_cast<char>('0' + source);

  std::int64_t t0 = nowNs();
  std::int64_t sum = 0;
  std::vector<std::uint32_t> chosen;
  for (std::uint32_t i = 0; i < n; ++i) {
    const char* r = recs + static_cast<std::size_t>(i) * recLen;
    if (r[0] == '*' || r[quelle] != q || std::memcmp(r + datum, y, 4) != 0) continue;
    sum += amountCents(r + brutto, bruttoLen);
    chosen.push_back(i);
  }
  const double scan = static_cast<double>(nowNs() - t0) / 1e6;

  std::stable_sort(chosen.begin(), chosen.end(), [&](std::uint32_t a, std::uint32_t c) {
    return std::memcmp(recs + static_cast<std::size_t>(a) * recLen + datum,
                       recs + static_cast<std::size_t>(c) * recLen + datum, 8) < 0;
  });
  t0 = nowNs();
  std::int64_t sum2 = 0;
  for (std::uint32_t i : chosen)
    sum2 += amountCents(recs + static_cast<std::size_t>(i) * recLen + brutto, bruttoLen);
  const double walk = static_cast<double>(nowNs() - t0) / 1e6;
  if (sum2 != sum) return 1;
  std::printf("%.6f C loop: all records scanned for Kasse %d in %d\n", scan, source, year);
  std::printf("%.6f C loop: the year's %zu records in date order, amounts summed\n", walk,
              chosen.size());
  return 0;
}

std::vector<unsigned> parseSizes(const std::string& s) {
  std::vector<unsigned> v;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');)
    v.push_back(static_cast<unsigned>(std::stoul(part)));
  return v;
}

}  // namespace
}  // namespace tavo3::realbench

int main(int argc, char** argv) {
  using namespace tavo3::realbench;
  namespace fs = std::filesystem;
  try {
    if (argc == 6 && std::strcmp(argv[1], "--exec-stamped") == 0)
      return execStamped(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 5 && std::strcmp(argv[1], "--year-loop") == 0)
      return yearLoop(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    Suite s;
    if (const char* sizes = std::getenv("TAVO3_BENCH_SIZES")) s.opt.sizes = parseSizes(sizes);
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      auto value = [&](const char* opt) -> std::optional<std::string> {
        const std::string o = std::string(opt) + "=";
        if (a.rfind(o, 0) == 0) return a.substr(o.size());
        if (a == opt && i + 1 < argc) return std::string(argv[++i]);
        return std::nullopt;
      };
      std::optional<std::string> v;
      if ((v = value("--program"))) {
        const auto eq = v->find('=');
        if (eq == std::string::npos) throw std::runtime_error("--program NAME=DIR");
        s.opt.programs.push_back({v->substr(0, eq), fs::absolute(v->substr(eq + 1))});
      } else if ((v = value("--sizes"))) {
        s.opt.sizes = parseSizes(*v);
      } else if ((v = value("--reps"))) {
        s.opt.reps = std::max(1, std::stoi(*v));
      } else if ((v = value("--data"))) {
        s.opt.data = fs::absolute(*v);
      } else if ((v = value("--only"))) {
        std::stringstream in(*v);
        for (std::string part; std::getline(in, part, ',');)
          s.opt.only.insert(part);
      } else if ((v = value("--cpus"))) {
        s.opt.cpus = *v;
      } else if (a == "--sorted") {
        s.opt.shuffled = {false, true};
      } else if (a == "--no-tmux") {
        s.opt.tmux = false;
      } else {
        std::fprintf(stderr, "tavo3_realbench: unknown option %s\n", a.c_str());
        return 2;
      }
    }
    if (s.opt.programs.empty()) {
      // Beside this binary's build tree: the release build of the checkout.
      const fs::path release = selfExe().parent_path().parent_path().parent_path() / "release";
      s.opt.programs.push_back({"tavo3", release});
    }
    if (s.opt.data.empty()) s.opt.data = selfExe().parent_path().parent_path() / "realbench-data";
    s.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavo3_realbench: %s\n", e.what());
    return 1;
  }
  return 0;
}
