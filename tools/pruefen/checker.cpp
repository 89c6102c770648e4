// The check. The journal files are read in chain order (a journal that goes
// on from a damaged one names it in its first entry); every line is checked
// and replayed, also after a fault, so one edited line is named once and the
// comparison with EA.DBF still shows what it changed.
#include "pruefen/checker.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "books/booking_table.h"
#include "books/snapshot.h"
#include "books/table_fault_text.h"
#include "journal/cash_balance.h"
#include "journal/journal.h"
#include "journal/journal_file.h"
#include "journal/journal_record.h"
#include "journal/journal_replay.h"
#include "storage/file_io.h"

namespace tavo3::pruefen {

namespace fs = std::filesystem;
using journal::Entry;
using journal::Kind;

namespace {

std::string unlisted(const std::string& dir, const std::error_code& ec) {
  const int e = ec.value();
  return "Das Verzeichnis " + dir + " lässt sich nicht auflisten: " +
         (e == EACCES || e == EPERM ? std::string("keine Leseberechtigung")
                                    : std::string(std::strerror(e))) +
         ".";
}

// A field as the journal states it.
std::string stated(const Booking& b, BookingField f) {
  return journal::storedText(b, f);
}

std::string describe(const std::optional<Booking>& b) {
  if (!b) return "(keine)";
  return stated(*b, BookingField::Date) + " Quelle " + stated(*b, BookingField::Source) + " \"" +
         stated(*b, BookingField::Text) + "\" " + stated(*b, BookingField::Gross);
}

std::string fieldChanges(const Booking& before, const Booking& after) {
  std::string out;
  for (int i = 0; i < kBookingFieldCount; ++i) {
    const auto f = static_cast<BookingField>(i);
    const std::string was = stated(before, f), is = stated(after, f);
    if (was != is) {
      if (!out.empty()) out += ", ";
      out += std::string(fieldName(f)) + " \"" + was + "\" -> \"" + is + "\"";
    }
  }
  return out;
}

// Whether the booking's DATUM as the journal states it sorts before `day`
// (texts compared as the journal has them): without a string per booking,
// as a first start's million takeovers pass through here.
bool statedBefore(const Booking& b, std::string_view day) {
  const Date d = b.date;
  if (d.empty()) return !day.empty();
  const int y = d.year(), m = d.month(), dd = d.day();
  if (y < 0 || y > 9999) return stated(b, BookingField::Date) < day;
  const char text[10] = {static_cast<char>('0' + y / 1000),
                         static_cast<char>('0' + y / 100 % 10),
                         static_cast<char>('0' + y / 10 % 10),
                         static_cast<char>('0' + y % 10),
                         '-',
                         static_cast<char>('0' + m / 10),
                         static_cast<char>('0' + m % 10),
                         '-',
                         static_cast<char>('0' + dd / 10),
                         static_cast<char>('0' + dd % 10)};
  return std::string_view(text, sizeof text) < day;
}

// The fields besides date and text, which the listing shows apart.
std::string fieldsOf(const Booking& b) {
  std::string out;
  for (const BookingField f : {BookingField::Source, BookingField::Gross, BookingField::Net,
                               BookingField::Vat, BookingField::RateSelector}) {
    if (!out.empty()) out += ", ";
    out += std::string(fieldName(f)) + " " + stated(b, f);
  }
  return out;
}

Action actionOf(const std::string& file, std::uint64_t line, const Entry& e) {
  Action a;
  a.file = file;
  a.line = line;
  a.nr = e.number;
  a.zeit = e.time;
  a.art = std::string(journal::kindName(e.kind));
  a.satz = e.record;
  const std::optional<Booking>& shown = e.after ? e.after : e.before;
  if (shown) {
    a.datum = stated(*shown, BookingField::Date);
    a.text = stated(*shown, BookingField::Text);
  }
  switch (e.kind) {
    case Kind::New:
      if (e.after) a.detail = fieldsOf(*e.after);
      break;
    case Kind::Takeover:
      if (e.after) a.detail = fieldsOf(*e.after);
      if (e.marked.value_or(false)) a.detail += " (als gelöscht markiert)";
      break;
    case Kind::Change:
      if (e.before && e.after) a.detail = fieldChanges(*e.before, *e.after);
      break;
    case Kind::Deletion:
      a.detail = "gelöscht: " + describe(e.before);
      break;
    case Kind::Reorganisation: {
      a.detail = "entfernt:";
      for (std::uint32_t n : e.removed)
        a.detail += " " + std::to_string(n);
      a.detail += "; danach " + std::to_string(e.recordCount.value_or(0)) + " Sätze";
      break;
    }
    case Kind::SystemData:
      for (const auto& v : e.variables) {
        if (!a.detail.empty()) a.detail += ", ";
        a.detail += v.name + " \"" + v.before + "\" -> \"" + v.after + "\"";
      }
      break;
    case Kind::Interrupted:
    case Kind::OutsideChange:
      if (!e.record)
        a.detail = "ohne Unterschied zur Tabelle";
      else if (e.before && e.after)
        a.detail = fieldChanges(*e.before, *e.after);
      else
        a.detail = "vorher " + describe(e.before) + ", nachher " + describe(e.after);
      if (e.marked.value_or(false)) a.detail += " (als gelöscht markiert)";
      break;
    case Kind::Continuation:
      if (e.file)
        a.detail = "setzt das beschädigte Protokoll " + *e.file + " nach Nr. " +
                   std::to_string(e.lastNumber.value_or(0)) + " fort";
      else
        a.detail = "unvollständige letzte Zeile abgeschnitten (" +
                   std::to_string(e.cutLength.value_or(0)) + " Bytes)";
      break;
    case Kind::OpeningBalance:
      a.detail = "Kasse " + std::to_string(e.cashRegister.value_or(0)) + ": Anfangsbestand ";
      if (e.openingBefore)
        a.detail += e.openingBefore->amount + " am " + e.openingBefore->date + " -> ";
      if (e.openingAfter) a.detail += e.openingAfter->amount + " am " + e.openingAfter->date;
      break;
    case Kind::CashCount:
      if (e.count)
        a.detail = "Kasse " + std::to_string(e.cashRegister.value_or(0)) + ": Soll " +
                   e.count->expected + ", Ist " + e.count->counted + ", Differenz " +
                   e.count->difference + (e.count->booked ? " (gebucht)" : " (nicht gebucht)");
      break;
    default:
      a.detail = "Sätze: " + std::to_string(e.recordCount.value_or(0));
  }
  return a;
}

// A rate as DAT.MEM's text holds it ("19", "7.5"); nullopt for another text.
std::optional<double> rateValue(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || !end || *end != '\0') return std::nullopt;
  return v;
}

// Every action of the books is listed; the takeover (one entry per booking
// at the first start) and the run's start and end only when asked.
bool listed(Kind k, bool all) {
  return all || (k != Kind::Takeover && k != Kind::Start && k != Kind::End);
}

}  // namespace

namespace {

// The balances of the registers as the journal tells them entry by entry:
// each count is held against the books as they stood when it was made.
class CashWalk {
 public:
  explicit CashWalk(const journal::Replay& replay) : replay_(replay) {}
  // Before an entry is applied: what it replaces leaves the balances.
  void before(const Entry& e) {
    if (changesRecord(e.kind) && e.kind != Kind::Takeover && e.kind != Kind::New)
      move(e.record, -1);
  }
  // After: what it leaves enters them; opening balances and counts are
  // taken and checked.
  void after(const Entry& e, std::uint64_t line, const std::string& file, Report& r) {
    if (changesRecord(e.kind)) move(e.record, 1);
    if (!e.cashRegister || !kCashRegisters.contains(*e.cashRegister)) return;
    const int reg = *e.cashRegister;
    const std::size_t slot = static_cast<std::size_t>(reg - kCashRegisters.first);
    if (e.kind == Kind::OpeningBalance && e.openingAfter) {
      const auto amount = parsePointAmount(e.openingAfter->amount);
      const auto day = isoDate(e.openingAfter->date);
      if (!amount || !day) return;
      if (e.openingBefore && registers_[slot].booked)
        changedLate_.push_back("Hinweis: der Anfangsbestand von Kasse " + std::to_string(reg) +
                               " wurde nach Buchungen geändert (" + e.time + "): alt " +
                               euro(parsePointAmount(e.openingBefore->amount).value_or(0)) +
                               " am " + e.openingBefore->date + ", neu " + euro(*amount) + " am " +
                               e.openingAfter->date);
      registers_[slot].opening = OpeningBalance{*amount, *day};
      opening_[slot] = *e.openingAfter;
    } else if (e.kind == Kind::CashCount && e.count) {
      const auto day = isoDate(e.time.substr(0, 10));
      const auto expected = parsePointAmount(e.count->expected);
      if (!day || !expected) return;
      // A booked difference is journalled just before its count.
      const std::int64_t booked =
          e.count->booked ? parsePointAmount(e.count->difference).value_or(0) : 0;
      const std::int64_t books = registers_[slot].endOfDay(*day) - booked;
      if (books != *expected)
        r.findings.push_back(Finding{"Kassenbuch",
                                     line,
                                     file,
                                     e.record,
                                     e.time.substr(0, 10),
                                     {},
                                     "Kassensturz Nr. " + std::to_string(e.number) + " der Kasse " +
                                         std::to_string(reg) + ": sein Soll " + euro(*expected) +
                                         " EUR passt nicht zu den Buchungen bis dahin (" +
                                         euro(books) + " EUR)"});
    }
  }
  const std::array<std::optional<journal::BalanceOn>, 3>& opening() const { return opening_; }
  const std::vector<std::string>& changedLate() const { return changedLate_; }

 private:
  static bool changesRecord(Kind k) {
    return k == Kind::Takeover || k == Kind::New || k == Kind::Change || k == Kind::Deletion ||
           k == Kind::Interrupted || k == Kind::OutsideChange;
  }
  void move(const std::optional<std::uint32_t>& satz, int sign) {
    const auto& records = replay_.records();
    if (!satz || *satz == 0 || *satz > records.size()) return;
    const journal::ModelRecord& m = records[*satz - 1];
    if (m.marked) return;
    const Booking& b = m.booking;
    if (!kCashRegisters.contains(b.source) || b.date.empty()) return;
    const std::int64_t cents = sign * b.gross;
    if (cents == 0) return;
    Register& r = registers_[static_cast<std::size_t>(b.source - kCashRegisters.first)];
    r.pending.emplace_back(b.date.julian(), cents);
    r.booked = true;
  }
  // A register's bookings by day, as CashBalances sums them. A takeover
  // brings them in by the hundred thousand and only a count asks for a
  // balance, so they are laid into the day sums when one is asked for.
  struct Register {
    std::vector<std::pair<long, std::int64_t>> pending;  // day, cents; not yet summed
    std::vector<std::pair<long, std::int64_t>> through;  // each day's bookings up to it, in order
    bool booked = false;  // any booking entered (a change cancelling out counts too)
    std::optional<OpeningBalance> opening;

    std::int64_t upTo(long day) {
      if (!pending.empty()) settle();
      const auto it = std::upper_bound(through.begin(), through.end(), day,
                                       [](long d, const auto& t) { return d < t.first; });
      return it == through.begin() ? 0 : std::prev(it)->second;
    }
    std::int64_t endOfDay(Date day) {
      if (!opening) return upTo(day.julian());
      return opening->cents + upTo(day.julian()) - upTo(opening->date.julian());
    }
    void settle() {
      std::vector<std::pair<long, std::int64_t>> changes;
      changes.reserve(through.size() + pending.size());
      std::int64_t before = 0;
      for (const auto& [day, sum] : through) {
        changes.emplace_back(day, sum - before);
        before = sum;
      }
      changes.insert(changes.end(), pending.begin(), pending.end());
      pending.clear();
      std::stable_sort(changes.begin(), changes.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      through.clear();
      std::int64_t sum = 0;
      for (const auto& [day, cents] : changes) {
        sum += cents;
        if (!through.empty() && through.back().first == day)
          through.back().second = sum;
        else
          through.emplace_back(day, sum);
      }
    }
  };
  const journal::Replay& replay_;
  std::array<Register, kCashRegisters.size()> registers_;
  std::array<std::optional<journal::BalanceOn>, 3> opening_;
  std::vector<std::string> changedLate_;
};

}  // namespace

namespace {

// Where the folder cannot be read as books, the reason in one German line;
// empty when it can. A running tavo3 lets readers in only while it waits for
// a key, with the table and the journal of that moment on the disk: `held`
// keeps them still until both are read.
std::string openBooks(const Options& options, std::unique_ptr<io::File>& held,
                      std::optional<TableSnapshot>& table) {
  const fs::path dir(options.directory);
  // The folder is listed, not only passed through: the table and its
  // journal are found by their names in any case.
  std::error_code ec;
  if (fs::is_directory(dir, ec)) {
    fs::directory_iterator listing(dir, ec);
    if (ec) return unlisted(options.directory, ec);
  }
  if (const auto dbfPath = findNoCase(dir, "EA.DBF")) {
    io::Status heldStatus;
    held =
        io::openForReading(io::realFileSystem(), dbfPath->string(), options.patience, heldStatus);
    if (!held && heldStatus.err == EWOULDBLOCK)
      return "tavo3 läuft und ändert gerade die Bücher in " + options.directory +
             "; bitte erneut prüfen, sobald tavo3 auf eine Eingabe wartet, oder nach dem "
             "Beenden von tavo3.";
  }
  SnapshotFault fault;
  table = TableSnapshot::read(dir, fault);
  if (table) return {};
  switch (fault.kind) {
    case SnapshotFault::NoDirectory:
      return "Das Verzeichnis " + options.directory + " gibt es nicht.";
    case SnapshotFault::NoTable:
      return "In " + options.directory + " steht keine EA.DBF.";
    case SnapshotFault::Unreadable:
      return "EA.DBF lässt sich nicht lesen.";
    case SnapshotFault::Damaged:
      return "EA.DBF ist keine lesbare dBASE-Tabelle (" + germanFaultText(fault.header) + ").";
  }
  return "EA.DBF lässt sich nicht lesen.";
}

// The end of the last run that ended, as the program noted it beside the
// journal: a journal cut or emptied since no longer holds that entry.
std::optional<std::pair<std::uint64_t, std::string>> readEndNote(const fs::path& dir) {
  const auto notePath = findNoCase(dir, journal::kEndNoteName);
  if (!notePath) return std::nullopt;
  std::ifstream in(*notePath, std::ios::binary);
  std::string text(256, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return journal::parseEndNote(text);
}

// A finding of the whole journal, with no line or record to name.
Finding wholeJournalFinding(std::string message) {
  return Finding{"Protokoll", {}, {}, {}, {}, {}, std::move(message)};
}

// The journal entry by entry, in chain order: each is replayed and counted,
// and what it says of the runs, the anchors and the rates is followed. What
// needs the whole journal is said at its end.
class JournalWalk {
 public:
  JournalWalk(const Options& options, const fs::path& dir, journal::Replay& replay,
              CashWalk& cashWalk, RateHistory& rates, Report& r)
      : options_(options),
        replay_(replay),
        cashWalk_(cashWalk),
        rates_(rates),
        r_(r),
        endNote_(readEndNote(dir)) {
    for (const auto& [nr, hash] : options.anchorChecks)
      anchorsLeft_[nr].push_back(hash);
  }

  void entry(const std::string& name, std::uint64_t line, const Entry& e) {
    ++r_.entries;
    noteTheBeginning(name, e);
    ++counts_[static_cast<std::size_t>(e.kind)];
    if (e.kind == Kind::SystemData)
      for (const journal::VariableChange& v : e.variables)
        if (v.name.size() == 3 && v.name.compare(0, 2, "KM") == 0)
          rates_.change(e.number, v.name[2] - '0', rateValue(v.before), rateValue(v.after));
    std::string misfit;
    cashWalk_.before(e);
    const bool fits = replay_.apply(e, misfit);
    cashWalk_.after(e, line, name, r_);
    if (!fits)
      r_.findings.push_back(Finding{"Protokoll",
                                    line,
                                    name,
                                    e.record,
                                    {},
                                    {},
                                    "Eintrag Nr. " + std::to_string(e.number) + ": " + misfit});
    if (listed(e.kind, options_.listAll)) r_.actions.push_back(actionOf(name, line, e));
    // What the program once found changed from outside stays a finding:
    // a later start must not make the books look clean again.
    if (e.kind == Kind::OutsideChange)
      finding(name, line, e,
              "Eintrag Nr. " + std::to_string(e.number) +
                  ": beim Start von außen geändert vorgefunden: " + actionOf(name, line, e).detail);
    followRuns(name, line, e);
    anyEntry_ = true;
    last_.nr = e.number;
    last_.zeit.assign(e.time);
    last_.pruefwert.assign(e.hash);
    checkNotedAnchor(name, line, e);
  }

  // What only the whole journal tells: the counts, its last anchor, how it
  // begins, the files missing from its sequence, its end and the anchors
  // never met.
  void finish(const fs::path& dir) {
    for (std::size_t k = 0; k < counts_.size(); ++k)
      if (counts_[k] > 0)
        r_.counts[std::string(journal::kindName(static_cast<Kind>(k)))] = counts_[k];
    if (anyEntry_) r_.anchor = std::move(last_);
    if (olderTakeovers_ > 0 && firstTime_.size() >= 10)
      r_.notes.push_back("Protokoll beginnt am " + firstTime_.substr(8, 2) + "." +
                         firstTime_.substr(5, 2) + "." + firstTime_.substr(0, 4) + " mit " +
                         std::to_string(leadingTakeovers_) +
                         (leadingTakeovers_ == 1 ? " Übernahme" : " Übernahmen") +
                         "; ältere Buchungen sind nicht belegt");
    findGapsAmongFilesAside(dir);
    if (endNote_ && !endNoteSeen_)
      r_.findings.push_back(wholeJournalFinding(
          "das Protokoll endet vor dem Eintrag Nr. " + std::to_string(endNote_->first) +
          ", den das letzte Programmende in EAENDE.TXT festhielt: es wurde gekürzt oder geleert"));
    for (const auto& [nr, hashes] : anchorsLeft_)
      r_.findings.push_back(wholeJournalFinding("den notierten Eintrag Nr. " + std::to_string(nr) +
                                                " gibt es im Protokoll nicht mehr"));
  }

 private:
  // The takeovers the oldest file begins with, and how many of them are of
  // bookings dated before its first entry: those are not in any journal.
  void noteTheBeginning(const std::string& name, const Entry& e) {
    if (r_.entries == 1) {
      firstFile_ = name;
      firstTime_.assign(e.time);
      firstDay_ = std::string_view(firstTime_).substr(0, 10);
    }
    if (leading_ && e.kind == Kind::Takeover && name == firstFile_) {
      ++leadingTakeovers_;
      if (e.after && statedBefore(*e.after, firstDay_)) ++olderTakeovers_;
    } else {
      leading_ = false;
    }
  }

  // Between the end of a run and the next start only what explains a
  // difference may stand; the start must find the table the end left, and
  // the end the program noted beside the journal must still be in it.
  void followRuns(const std::string& name, std::uint64_t line, const Entry& e) {
    if (ended_) {
      if (e.kind == Kind::Start) {
        if (!ended_->explained && (e.digest != ended_->digest || e.recordCount != ended_->count))
          finding(name, line, e,
                  "Eintrag Nr. " + std::to_string(e.number) +
                      ": der Start fand eine andere Tabelle vor, als das Programmende Nr. " +
                      std::to_string(ended_->nr) +
                      " hinterließ, und kein Eintrag dazwischen erklärt es "
                      "(Protokoll neu berechnet?)");
        ended_.reset();
      } else if (e.kind == Kind::OutsideChange || e.kind == Kind::Interrupted ||
                 e.kind == Kind::Continuation) {
        ended_->explained = true;
      } else {
        finding(name, line, e,
                "Eintrag Nr. " + std::to_string(e.number) + " (" +
                    std::string(journal::kindName(e.kind)) +
                    ") steht zwischen dem Programmende Nr. " + std::to_string(ended_->nr) +
                    " und dem nächsten Start: so schreibt das Programm nicht");
      }
    }
    if (e.kind == Kind::End) ended_ = RunEnd{e.number, e.digest, e.recordCount, false};
    if (e.kind == Kind::Start && e.noticedEnd)
      finding(name, line, e,
              "Eintrag Nr. " + std::to_string(e.number) +
                  ": beim Start endete das Protokoll vor dem Programmende Nr. " +
                  std::to_string(e.noticedEnd->first) +
                  ", das EAENDE.TXT festhielt: es wurde gekürzt oder geleert");
    if (endNote_ && e.number == endNote_->first && !endNoteSeen_) {
      endNoteSeen_ = true;
      if (e.hash != endNote_->second)
        finding(name, line, e,
                "der Eintrag Nr. " + std::to_string(e.number) +
                    " trägt nicht den Prüfwert, den EAENDE.TXT vom letzten Programmende festhält: "
                    "das Protokoll wurde neu geschrieben");
    }
  }

  // A noted anchor is taken off when its entry is read.
  void checkNotedAnchor(const std::string& name, std::uint64_t line, const Entry& e) {
    const auto noted = anchorsLeft_.find(e.number);
    if (noted == anchorsLeft_.end()) return;
    for (const std::string& hash : noted->second)
      if (hash != e.hash)
        r_.findings.push_back(Finding{
            "Protokoll",
            line,
            name,
            e.record,
            {},
            {},
            "der Eintrag Nr. " + std::to_string(e.number) +
                " trägt nicht den notierten Prüfwert: das Protokoll wurde neu geschrieben"});
    anchorsLeft_.erase(noted);
  }

  // Damaged journals set aside are numbered from 01 on: a gap is a file of
  // the journal that is gone.
  void findGapsAmongFilesAside(const fs::path& dir) {
    std::set<int> aside;
    std::error_code listEc;
    for (const auto& entry : std::filesystem::directory_iterator(dir, listEc)) {
      const std::string n = entry.path().filename().string();
      if (journal::isAsideName(n)) aside.insert(std::stoi(n.substr(6, 2)));
    }
    if (aside.empty()) return;
    for (int k = 1; k < *aside.rbegin(); ++k)
      if (!aside.count(k))
        r_.findings.push_back(wholeJournalFinding(std::string("das ältere Protokoll ") + "EAPROT" +
                                                  (k < 10 ? "0" : "") + std::to_string(k) +
                                                  ".LOG fehlt in der Folge der Protokolldateien"));
  }

  void finding(const std::string& name, std::uint64_t line, const Entry& e, std::string message) {
    Finding f{"Protokoll", line, name, e.record, {}, {}, std::move(message)};
    const std::optional<Booking>& shown = e.after ? e.after : e.before;
    if (shown) {
      f.datum = stated(*shown, BookingField::Date);
      f.text = stated(*shown, BookingField::Text);
    }
    r_.findings.push_back(std::move(f));
  }

  const Options& options_;
  journal::Replay& replay_;
  CashWalk& cashWalk_;
  RateHistory& rates_;
  Report& r_;
  // Counted by kind and the last entry kept in place, as a million entries
  // pass through here.
  std::array<std::uint64_t, journal::kKindCount> counts_{};
  Anchor last_;
  bool anyEntry_ = false;
  // The noted anchors by entry number.
  std::map<std::uint64_t, std::vector<std::string>> anchorsLeft_;
  // The last end of a run and whether the program explained since what it
  // found at the next start (an outside change, an interruption, a cut).
  struct RunEnd {
    std::uint64_t nr = 0;
    std::optional<std::string> digest;
    std::optional<std::uint32_t> count;
    bool explained = false;
  };
  std::optional<RunEnd> ended_;
  std::optional<std::pair<std::uint64_t, std::string>> endNote_;
  bool endNoteSeen_ = false;
  std::string firstFile_, firstTime_;
  std::string_view firstDay_;
  bool leading_ = true;
  std::uint64_t leadingTakeovers_ = 0, olderTakeovers_ = 0;
};

// The journal against the table, field by field, and the field descriptors
// it last states against the table's: they give the records their meaning.
std::vector<journal::Difference> compareWithTable(const journal::Replay& replay,
                                                  const TableSnapshot& table, Report& r) {
  std::vector<journal::Difference> differences =
      journal::compare(replay.records(), table.records(), table.layout());
  for (const journal::Difference& d : differences) {
    Finding f;
    f.area = "Abgleich";
    f.satz = d.recno;
    const std::optional<journal::ModelRecord>& shown = d.table ? d.table : d.journal;
    f.datum = stated(shown->booking, BookingField::Date);
    f.text = stated(shown->booking, BookingField::Text);
    if (!d.table)
      f.message = "im Protokoll, aber nicht in EA.DBF: " + describe(d.journal->booking);
    else if (!d.journal)
      f.message = "in EA.DBF, aber nicht im Protokoll: " + describe(d.table->booking);
    else if (d.journal->booking != d.table->booking)
      f.message =
          "EA.DBF weicht vom Protokoll ab: " + fieldChanges(d.journal->booking, d.table->booking);
    else
      f.message = d.table->marked ? "in EA.DBF als gelöscht markiert, im Protokoll nicht"
                                  : "im Protokoll gelöscht, in EA.DBF nicht";
    r.findings.push_back(std::move(f));
  }
  if (replay.fieldsDigest() && *replay.fieldsDigest() != journal::fieldsDigest(table.fields())) {
    Finding f;
    f.area = "Abgleich";
    f.message =
        "die Feldbeschreibungen von EA.DBF (Namen, Typen, Längen) sind nicht die, die das "
        "Protokoll zuletzt festhält: die Tabelle wurde von außen umgebaut";
    r.findings.push_back(std::move(f));
  }
  return differences;
}

// The bookings not marked, in record order. A record the comparison found
// as the journal has it is the replay's; the others are the table's own as
// the comparison read them, so no booking is made twice.
std::vector<CheckedBooking> activeBookings(const journal::Replay& replay, std::uint32_t count,
                                           const std::vector<journal::Difference>& differences) {
  const auto& model = replay.records();
  std::vector<CheckedBooking> active;
  active.reserve(count);
  auto difference = differences.begin();
  for (std::uint32_t i = 0; i < count; ++i) {
    const journal::ModelRecord* journalled = i < model.size() ? &model[i] : nullptr;
    const journal::ModelRecord* inTable = journalled;
    if (difference != differences.end() && difference->recno == i + 1) {
      inTable = difference->table ? &*difference->table : nullptr;
      ++difference;
    }
    if (!inTable || inTable->marked) continue;
    CheckedBooking& b = active.emplace_back();
    b.recno = i + 1;
    b.booking = &inTable->booking;
    if (journalled && journalled->booking == inTable->booking) {
      b.recordedAt = journalled->recordedAt();
      b.computedBy = journalled->computedBy;
    }
  }
  return active;
}

// The opening balances: --anfangsbestand where given, else the journal's;
// the report says which was taken.
CashOptions openingBalances(const CashOptions& given, const CashWalk& cashWalk, Report& r) {
  CashOptions cash = given;
  for (int reg = kCashRegisters.first; reg <= kCashRegisters.last; ++reg) {
    const std::size_t slot = static_cast<std::size_t>(reg - kCashRegisters.first);
    const auto& journalled = cashWalk.opening()[slot];
    std::string note = "Anfangsbestand Kasse " + std::to_string(reg) + ": ";
    if (cash.openingGiven[slot]) {
      note += euro(cash.openingCents[slot]) + " EUR (--anfangsbestand)";
      if (journalled)
        note += "; das Protokoll nennt " + journalled->amount + " am " + journalled->date;
    } else if (journalled) {
      cash.openingCents[slot] = parsePointAmount(journalled->amount).value_or(0);
      cash.openingDates[slot] = journalled->date;
      note += euro(cash.openingCents[slot]) + " EUR am Ende des " + journalled->date +
              " (Änderungsprotokoll)";
    } else {
      continue;
    }
    r.cashNotes.push_back(note);
  }
  for (const std::string& n : cashWalk.changedLate())
    r.cashNotes.push_back(n);
  return cash;
}

// The three checks of the bookings only read them: the cash book and the
// plausibility run beside the amounts' cores, their findings joined in the
// order they always had.
void checkBookings(const std::vector<CheckedBooking>& active, const CashOptions& cash,
                   const RateHistory& rates, int graceDaysAccount, Report& r) {
  // Each check's findings joined in at their exact size: books with
  // findings by the hundred thousand would otherwise hold twice the room.
  const auto join = [&](std::vector<Finding>&& found) {
    if (found.capacity() >= found.size() + r.findings.size()) {
      // The findings so far go before these, in the room these have.
      found.insert(found.begin(), std::make_move_iterator(r.findings.begin()),
                   std::make_move_iterator(r.findings.end()));
      r.findings = std::move(found);
    } else {
      r.findings.reserve(r.findings.size() + found.size());
      std::move(found.begin(), found.end(), std::back_inserter(r.findings));
    }
    found = {};
  };
  std::vector<Finding> cashFound, plausible;
  std::exception_ptr cashFailed, plausibleFailed;
  std::jthread cashBook([&] {
    try {
      cashFound = checkCashBook(active, cash);
    } catch (...) {
      cashFailed = std::current_exception();
    }
  });
  std::jthread plausibility([&] {
    try {
      plausible = checkPlausibility(active, graceDaysAccount);
    } catch (...) {
      plausibleFailed = std::current_exception();
    }
  });
  std::vector<Finding> amounts = checkAmounts(active, rates);
  cashBook.join();
  if (cashFailed) std::rethrow_exception(cashFailed);
  join(std::move(cashFound));
  plausibility.join();
  if (plausibleFailed) std::rethrow_exception(plausibleFailed);
  join(std::move(plausible));
  join(std::move(amounts));
}

}  // namespace

Report check(const Options& options) {
  Report r;
  r.directory = options.directory;
  r.allListed = options.listAll;
  const fs::path dir(options.directory);
  std::unique_ptr<io::File> held;
  std::optional<TableSnapshot> table;
  r.error = openBooks(options, held, table);
  if (!r.error.empty()) return r;
  r.records = table->count();

  const auto journalPath = findNoCase(dir, journal::kJournalName);
  if (!journalPath) {
    r.error = "In " + options.directory +
              " steht kein Änderungsprotokoll EAPROT.LOG (tavo3 legt es beim ersten Start an).";
    return r;
  }

  // Record numbers beyond the table's are misfits, never a model of that size.
  journal::Replay replay(table->count());
  CashWalk cashWalk(replay);
  // The table's count is the journal's too when all is well: the model then
  // grows without moving a million records.
  replay.reserve(table->count());
  // The rates as DAT.MEM holds them today and as the journal changed them.
  RateHistory rates;
  if (const SystemDataSnapshot sys = readSystemData(dir); sys.path && sys.load)
    for (int m = 1; m <= kRateCount; ++m)
      rates.today(m, sys.data.rate(m)->value());
  JournalWalk walk(options, dir, replay, cashWalk, rates, r);
  const journal::JournalRead read = journal::readJournal(
      journalPath->string(),
      [&](const journal::ChainFile& file, std::uint64_t line, const Entry& e, bool) {
        walk.entry(file.name, line, e);
      },
      false);
  if (!read.error.empty()) {
    r.error = read.error;
    return r;
  }
  for (const journal::Fault& broken : read.faults) {
    r.chainHolds = false;
    r.findings.push_back(Finding{"Protokoll",
                                 broken.line,
                                 broken.file,
                                 {},
                                 {},
                                 {},
                                 broken.kind == journal::Fault::Kind::Line
                                     ? "die Kette hält hier nicht: " + broken.why
                                     : broken.why});
  }
  held.reset();
  walk.finish(dir);

  const std::vector<journal::Difference> differences = compareWithTable(replay, *table, r);
  const std::vector<CheckedBooking> active = activeBookings(replay, table->count(), differences);
  // The checks below read the bookings where the model and the differences
  // hold them: the table's bytes are let go before they make their findings.
  table.reset();
  const CashOptions cash = openingBalances(options.cash, cashWalk, r);
  checkBookings(active, cash, rates, options.cash.graceDaysAccount, r);
  return r;
}

}  // namespace tavo3::pruefen
