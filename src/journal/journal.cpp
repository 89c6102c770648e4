// The run's journal. The start is cheap when the last run ended well: the
// end entry's record count and XXH3 digest are compared with the table, and
// only a difference (or a run that did not end) replays the whole journal
// to find the records that differ.
#include "journal/journal.h"

#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "journal/takeover.h"
#include "storage/table.h"

namespace tavo3::journal {

namespace {

std::string_view recordOf(const Table& t, std::uint32_t recno, const BookingLayout&) {
  return t.recordBytes(recno);
}

// The booking record `recno` holds now, as an entry states it.
Booking bookingAt(const Table& t, std::uint32_t recno) {
  const BookingLayout layout(t.fields());
  return journalBooking(layout, recordOf(t, recno, layout), recno);
}

}  // namespace

std::string localTimeNow() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  std::tm tm{};
  ::localtime_r(&tv.tv_sec, &tm);
  const long offset = tm.tm_gmtoff / 60;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld%c%02ld:%02ld",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long>(tv.tv_usec / 1000), offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

Books replayBooks(const std::string& path, std::uint32_t recordLimit) {
  Books b;
  b.replay = Replay(recordLimit);
  std::string why;
  JournalRead r = readJournal(
      path,
      [&](const ChainFile&, std::uint64_t, const Entry& e, bool sound) {
        if (sound) b.replay.apply(e, why);
      },
      true);
  b.opened = r.opened;
  b.last = std::move(r.last);
  for (Fault& f : r.faults)
    if (f.file == r.files.back().name && f.kind != Fault::Kind::TornLine) {
      b.fault = std::move(f);
      break;
    }
  return b;
}

Journal::Journal(std::string path, std::string version, Clock clock, io::FileSystem& files)
    : path_(std::move(path)),
      version_(std::move(version)),
      clock_(std::move(clock)),
      files_(files),
      writer_(files) {
}

Journal::~Journal() {
  try {
    sync();
  } catch (const JournalError&) {
    // Ending anyway; the next start explains what is missing.
  }
}

void Journal::add(Entry e) {
  // Not started (the table was never opened): nothing to record.
  if (!writer_.isOpen()) return;
  e.number = ++lastNr_;
  if (e.time.empty()) e.time = clock_();
  e.previous = lastHash_;
  pending_ += toLine(e);
  pending_ += '\n';
  lastHash_ = e.hash;
}

void Journal::sync() {
  if (!writer_.isOpen()) return;
  if (!pending_.empty()) {
    writer_.append(pending_);
    pending_.clear();
  }
  writer_.sync();
}

void Journal::dropPending() {
  pending_.clear();
  writer_.close();
}

void Journal::useDigest(std::uint32_t count, std::string digest) {
  digestTaken_.emplace(count, std::move(digest));
}

std::string endNoteText(std::uint64_t nr, const std::string& hash) {
  return "tavo3 Protokollende 1\n" + std::to_string(nr) + " " + hash + "\n";
}

std::optional<std::pair<std::uint64_t, std::string>> parseEndNote(std::string_view text) {
  constexpr std::string_view kFirst = "tavo3 Protokollende 1\n";
  if (text.substr(0, kFirst.size()) != kFirst) return std::nullopt;
  text.remove_prefix(kFirst.size());
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos || blank == 0 || blank > 19) return std::nullopt;
  std::uint64_t nr = 0;
  for (const char c : text.substr(0, blank)) {
    if (c < '0' || c > '9') return std::nullopt;
    nr = nr * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const std::string_view hash = text.substr(blank + 1, 64);
  if (hash.size() != 64 || text.substr(blank + 1 + 64) != "\n") return std::nullopt;
  return std::pair{nr, std::string(hash)};
}

namespace {

std::string besideJournal(const std::string& journal, const char* name) {
  const std::size_t slash = journal.rfind('/');
  return slash == std::string::npos ? name : journal.substr(0, slash + 1) + name;
}

// The end note beside the journal, read through the file seam; nullopt
// without one (or with one that is no note: it is replaced at the next end).
std::optional<std::pair<std::uint64_t, std::string>> readEndNote(io::FileSystem& files,
                                                                 const std::string& path) {
  io::Status st;
  auto f = files.open(path, io::OpenMode::ReadNoLink, st);
  if (!f) return std::nullopt;
  char buf[256];
  std::size_t got = 0;
  if (!f->readAt(buf, sizeof buf, 0, got).ok()) return std::nullopt;
  return parseEndNote(std::string_view(buf, got));
}

}  // namespace

StartReport Journal::start(const Table& table, const std::function<void()>& beforeLongTakeover) {
  StartReport report;
  beforeLongTakeover_ = &beforeLongTakeover;
  Tail tail = readTail(path_);
  // The last entry found: a journal that ends before the end the note
  // holds was cut or emptied since, and this start says so for good.
  std::optional<std::uint64_t> foundLast;
  if (!tail.opened || (tail.lastLine.empty() && tail.torn.empty() && !tail.tooLong)) {
    foundLast = 0;
  } else if (!tail.tooLong) {
    std::string why;
    if (const auto e = parseLine(tail.lastLine, why)) foundLast = e->number;
  }
  // One pass over the records serves the comparison and the start entry:
  // explaining a difference changes the journal, not the table.
  const std::string digest = digestTaken_ && digestTaken_->first == table.recCount()
                                 ? std::move(digestTaken_->second)
                                 : recordsDigest(table);
  digestTaken_.reset();
  if (!tail.opened) {
    // A link in the journal's place is refused rather than followed: the
    // journal is appended to and cut in place, so following one would write
    // into a file no one has checked to be a journal.
    if (tail.err == ELOOP) throw JournalError(linkRefused(path_));
    if (tail.err != ENOENT) throw JournalError(readFailure(path_, tail.err));
    beginNew(table, report);
  } else {
    goOn(table, tail, digest, report);
  }
  Entry s;
  s.kind = Kind::Start;
  s.version = version_;
  s.recordCount = table.recCount();
  s.digest = digest;
  s.fieldsDigest = fieldsDigest(table.fields());
  s.format = kFormatVersion;
  s.hashName = kHashName;
  if (foundLast)
    if (auto note = readEndNote(files_, besideJournal(path_, kEndNoteName));
        note && *foundLast < note->first)
      s.noticedEnd = std::move(note);
  add(std::move(s));
  sync();
  beforeLongTakeover_ = nullptr;
  return report;
}

// Books without a journal: one takeover entry per record present.
void Journal::beginNew(const Table& table, StartReport& report) {
  writer_.create(path_, table.path());
  takeOver(table, report);
}

void Journal::takeOver(const Table& table, StartReport& report, std::uint32_t from) {
  const std::string zeit = clock_();
  const std::uint32_t count = table.recCount();
  if (count >= from && count - from + 1 > kLongTakeover && beforeLongTakeover_ &&
      *beforeLongTakeover_)
    (*beforeLongTakeover_)();
  report.tookOver = count >= from;
  // Not started (the table was never opened): nothing to record.
  if (count < from || !writer_.isOpen()) return;
  // What is pending (a continuation entry) comes before the takeover.
  writer_.append(pending_);
  pending_.clear();
  ChainEnd chain{lastNr_, lastHash_};
  // The device is asked to write as the lines come, not all at the sync
  // after the start entry: a million entries are 400 MB.
  constexpr std::uint64_t kSyncAhead = 8 << 20;
  std::uint64_t unasked = 0;
  writeTakeovers(table, from, zeit, chain, [this, &unasked](std::string_view block) {
    writer_.append(block);
    unasked += block.size();
    if (unasked >= kSyncAhead) {
      writer_.startSync();
      unasked = 0;
    }
  });
  lastNr_ = chain.number;
  lastHash_ = std::move(chain.hash);
}

void Journal::goOn(const Table& table, const Tail& tail, const std::string& digest,
                   StartReport& report) {
  std::string why;
  std::optional<Entry> last;
  // A line longer than any the program writes is no torn line of its own.
  bool damaged = tail.tooLong;
  if (!damaged && !tail.lastLine.empty()) {
    last = parseLine(tail.lastLine, why);
    auto h = checkHash(tail.lastLine);
    damaged = !last || !h || h->stated != h->computed;
  }

  if (damaged) {
    // Never written again: renamed aside, and a new journal goes on from
    // its last sound entry.
    Books books = replayBooks(path_, table.recCount());
    const std::string aside = moveAside(path_, table.path(), files_);
    report.damagedFile = aside;
    writer_.create(path_, table.path());
    lastNr_ = books.last ? books.last->number : 0;
    lastHash_ = books.last ? books.last->hash : kNoPredecessor;
    Entry c;
    c.kind = Kind::Continuation;
    c.file = aside;
    c.lastNumber = lastNr_;
    add(std::move(c));
    const bool ended = books.last && books.last->kind == Kind::End;
    explain(table, &books.replay, ended ? Kind::OutsideChange : Kind::Interrupted, report);
    return;
  }

  writer_.open(path_);
  if (last) {
    lastNr_ = last->number;
    lastHash_ = last->hash;
  }
  if (!tail.torn.empty()) {
    writer_.cutTo(tail.size - tail.torn.size());
    Entry c;
    c.kind = Kind::Continuation;
    // The program's own torn lines are far shorter; of a longer one the
    // start is kept, so the entry stays a line the readers take.
    c.cutText = tail.torn.substr(0, kMaxCutText);
    c.cutLength = tail.torn.size();
    add(std::move(c));
    report.cut = true;
  }
  if (!last) {
    // Not one whole entry: the first start that began this journal was
    // ended before its takeover reached the file, so the books present are
    // taken over now.
    takeOver(table, report);
    return;
  }
  if (last->kind == Kind::Takeover) {
    // Ended in the middle of its takeover: the rest is taken over, and the
    // comparison below still finds any record that differs.
    takeOver(table, report, last->record.value_or(0) + 1);
  }

  // A journal written before the descriptors' digest existed leaves them
  // unchecked once; this run's start entry records them.
  const bool same = last && last->recordCount == table.recCount() && last->digest == digest &&
                    (!last->fieldsDigest || *last->fieldsDigest == fieldsDigest(table.fields()));
  // A cut last line was written by a run that was still going.
  const bool ended = last && last->kind == Kind::End && tail.torn.empty();
  if (same && ended) return;
  if (same && last->kind == Kind::Start) {
    // Killed before anything changed: the interruption alone.
    explain(table, nullptr, Kind::Interrupted, report);
    return;
  }
  sync();  // the continuation entry is part of what is replayed
  Books books = replayBooks(path_, table.recCount());
  explain(table, &books.replay, ended ? Kind::OutsideChange : Kind::Interrupted, report);
}

// One entry per record that differs from the model; an interrupted run with
// no difference gets one entry without a record.
void Journal::explain(const Table& table, const Replay* model, Kind kind, StartReport& report) {
  const BookingLayout layout(table.fields());
  std::vector<Difference> diffs;
  if (model) diffs = compare(model->records(), table, layout);
  const std::uint32_t count = table.recCount();
  for (const Difference& d : diffs) {
    Entry e;
    e.kind = kind;
    e.record = d.recno;
    if (d.journal) e.before = d.journal->booking;
    if (d.table) {
      e.after = d.table->booking;
      e.marked = d.table->marked;
    }
    e.recordCount = count;
    add(std::move(e));
  }
  // Field descriptors other than the journal last stated (a renamed or
  // swapped field) are a change of their own, said once with the new digest.
  const std::string fields = fieldsDigest(table.fields());
  const bool fieldsChanged = model && model->fieldsDigest() && *model->fieldsDigest() != fields;
  if (fieldsChanged) {
    Entry e;
    e.kind = kind;
    e.recordCount = count;
    e.fieldsDigest = fields;
    add(std::move(e));
  }
  if (kind == Kind::OutsideChange)
    report.outsideChanges = static_cast<std::uint32_t>(diffs.size()) + (fieldsChanged ? 1 : 0);
  if (kind == Kind::Interrupted) {
    report.interrupted = true;
    report.interruptedRecords = static_cast<std::uint32_t>(diffs.size());
    if (diffs.empty() && !fieldsChanged) {
      Entry e;
      e.kind = kind;
      e.recordCount = count;
      add(std::move(e));
    }
  }
}

void Journal::newBooking(const Table& table) {
  if (table.recno() == 0) return;
  Entry e;
  e.kind = Kind::New;
  e.record = table.recno();
  e.after = bookingAt(table, table.recno());
  add(std::move(e));
}

void Journal::openingBalance(int cashRegister, std::optional<BalanceOn> before, BalanceOn after) {
  Entry e;
  e.kind = Kind::OpeningBalance;
  e.cashRegister = cashRegister;
  e.openingBefore = std::move(before);
  e.openingAfter = std::move(after);
  add(std::move(e));
}

void Journal::cashCount(int cashRegister, CountDetails count,
                        std::optional<std::uint32_t> booking) {
  Entry e;
  e.kind = Kind::CashCount;
  e.record = booking;
  e.cashRegister = cashRegister;
  e.count = std::move(count);
  add(std::move(e));
}

void Journal::changeBegins(const Table& table) {
  changeRecno_.reset();
  changeBefore_.reset();
  if (table.recno() == 0) return;
  changeRecno_ = table.recno();
  changeBefore_ = bookingAt(table, table.recno());
}

void Journal::changeEnds(const Table& table) {
  if (!changeRecno_ || *changeRecno_ > table.recCount()) return;
  Booking after = bookingAt(table, *changeRecno_);
  if (after != *changeBefore_) {
    Entry e;
    e.kind = Kind::Change;
    e.record = *changeRecno_;
    e.before = std::move(changeBefore_);
    e.after = std::move(after);
    add(std::move(e));
  }
  changeRecno_.reset();
  changeBefore_.reset();
}

void Journal::deletion(const Table& table) {
  if (table.recno() == 0) return;
  Entry e;
  e.kind = Kind::Deletion;
  e.record = table.recno();
  e.before = bookingAt(table, table.recno());
  add(std::move(e));
}

void Journal::reorganisation(const Table& table) {
  const BookingLayout layout(table.fields());
  const std::uint32_t count = table.recCount();
  Entry e;
  e.kind = Kind::Reorganisation;
  std::uint32_t next = 1;
  for (std::uint32_t r = 1; r <= count; ++r) {
    if (!BookingLayout::marked(recordOf(table, r, layout))) continue;
    if (r > next) e.kept.emplace_back(next, r - 1);
    next = r + 1;
    e.removed.push_back(r);
  }
  if (next <= count) e.kept.emplace_back(next, count);
  e.recordCount = count - static_cast<std::uint32_t>(e.removed.size());
  add(std::move(e));
  sync();
}

void Journal::systemData(std::vector<VariableChange> changes) {
  if (changes.empty()) return;
  Entry e;
  e.kind = Kind::SystemData;
  e.variables = std::move(changes);
  add(std::move(e));
}

void Journal::end(const Table& table) {
  const bool recording = writer_.isOpen();
  Entry e;
  e.kind = Kind::End;
  e.version = version_;
  e.recordCount = table.recCount();
  e.digest = recordsDigest(table);
  e.fieldsDigest = fieldsDigest(table.fields());
  add(std::move(e));
  sync();
  writer_.close();
  // The entry is on the disk: now the note may name it. A note that cannot
  // be written (a full disk, a folder that takes no new file) is no fault
  // of the books and stops nothing: the one before stays, and it names an
  // entry the journal still holds. So it goes past the journal's own file
  // seam, whose every failure ends the run.
  if (!recording) return;
  const std::string note = endNoteText(lastNr_, lastHash_);
  (void)io::replaceFile(io::realFileSystem(), besideJournal(path_, kEndNoteName),
                        [&](io::File& f) { return f.writeAt(note.data(), note.size(), 0); });
}

}  // namespace tavo3::journal
