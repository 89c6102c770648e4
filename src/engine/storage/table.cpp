// The work area: one open dBASE III file, its order (the date index or
// record order), the filter and the position. The table never returns a
// failure: it calls the console's handlers and, where they say so, ends the
// program. It must never write to a file it could not read, and never write
// again after a write has failed (the file and memory may differ then).
//
// The position is an index into the order; order.size() is the blank end
// position, whose recno() is 0. The record buffer is the record's bytes in
// the in-memory image; `dirty` says it differs from the file.
#include "engine/storage/table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "engine/storage/dbf.h"
#include "engine/storage/field_groups.h"
#include "engine/storage/file_io.h"
#include "engine/storage/index.h"
#include "engine/storage/pieces.h"
#include "engine/storage/record_vectors.h"
#include "engine/values/number.h"
#include "engine/values/text.h"

namespace tavo3 {

namespace {

// Records per piece of a pass over the whole table at start.
constexpr std::size_t kMinPiece = 1 << 17;

std::int32_t keyOf(Date d) {
  if (d.empty()) return 0;
  return d.year() * 10000 + d.month() * 100 + d.day();
}

}  // namespace

struct Table::Impl {
  Impl(Table& t, Environment e, io::FileSystem& f) : self(t), env(std::move(e)), fs(f) {}

  Table& self;
  Environment env;
  io::FileSystem& fs;

  std::unique_ptr<dbf::DbfFile> file;  // null: no table open
  std::string path;
  DateIndex order;
  RecordKeys keys;                 // the key each record stands under in `order`
  std::string keyField = "DATUM";  // the date field the index orders by
  int datum = -1;                  // its field number
  bool indexed = false;
  std::string indexPath;
  bool indexDirty = false;

  std::size_t pos = 0;
  bool atBof = true, atEof = true, wasFound = false;
  Filter filter;
  FilterScope scope;
  bool scoped = false;  // the filter has a scope

  // Records grouped for scoped filters (groupBy); active only while indexed.
  FieldGroups groups;
  std::string groupField, signField;
  int groupNo = -1, signNo = -1;        // their field numbers, -1: none
  RecordVector<std::uint8_t> computed;  // groups from the last key pass

  std::string blanks;  // the text fields read at the end position

  bool dirty = false;          // the current record differs from the file
  bool unplaced = false;       // the current record, appended, waits at the index's end
  bool grown = false;          // the header's count is behind
  bool unsynced = false;       // written since the last sync
  bool changed = false;        // written since open: header and end mark at close
  bool failed = false;         // sticky: a write failed
  bool lost = false;           // the name no longer refers to the file held open
  bool heldElsewhere = false;  // the last open met another process's lock
  std::string failText;

  // --- failures -----------------------------------------------------------

  // The end of the program after a failure, with its error line: the
  // engine's own end after the database-error handler, and the way out
  // should one of the handlers that end the program return.
  [[noreturn]] void endProgram(std::string_view info) const {
    throw ProgramEnd{1, errorLine(env.where(), info)};
  }
  [[noreturn]] void endWith(std::string_view info) {
    env.handlers().dbError(env.where(), info);
    endProgram(info);
  }
  void needOpen() {
    if (!file) endWith("database required");
  }
  void needWritable() {
    needOpen();
    if (failed) endWith(failText);
  }
  void check(const io::Status& st) {
    if (st.ok()) return;
    failed = true;
    failText = st.text();
    endWith(failText);
  }
  // At each sync: the name must still refer to the file held open, at the
  // size this program left it. Otherwise another program replaced, removed or
  // changed it, and what is written to the old file would be lost or would
  // spoil the other one: the table held in memory goes to a new file beside
  // it, which the error line names, and the program ends.
  void checkStillTheFile() {
    if (file->stillTheFile(fs)) return;
    failed = lost = true;
    const std::string saved = rescue();
    // German like every text the user reads; code page 437 like the row it
    // stands on ("\x84" is a-umlaut).
    failText = path + (saved.empty() ? " von au\xe1"
                                       "en ver\x84"
                                       "ndert, Tabelle nicht gesichert"
                                     : " von au\xe1"
                                       "en ver\x84"
                                       "ndert, Tabelle gesichert als " +
                                           saved);
    endWith(failText);
  }
  // The new file's name, empty when none could be written.
  std::string rescue() {
    const std::filesystem::path p(path);
    const std::string stem =
        (p.parent_path() / p.stem()).string() + "-GERETTET-" + env.today().stored();
    for (int n = 1; n < 100; ++n) {
      const std::string name =
          stem + (n == 1 ? "" : "-" + std::to_string(n)) + p.extension().string();
      const io::Status st = file->saveCopy(fs, name, env.today());
      if (st.ok()) return name;
      if (st.err != EEXIST) {
        // Only what this run created may be removed again.
        if (st.op != std::string_view("open")) fs.remove(name);
        return {};
      }
    }
    return {};
  }
  [[noreturn]] void undefined(std::string_view name) {
    env.handlers().undefError(env.where(), "undefined identifier", upperAscii(name));
    endProgram("undefined identifier " + upperAscii(name));
  }
  [[noreturn]] void typeMismatch() {
    env.handlers().miscError(env.where(), "type mismatch");
    endProgram("type mismatch");
  }

  // --- fields -------------------------------------------------------------

  static int fieldIndexIn(const dbf::Layout& layout, std::string_view name) {
    const auto& fields = layout.fields;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (equalNoCase(fields[i].name, name)) return static_cast<int>(i);
    return -1;
  }
  int fieldIndex(std::string_view name) const {
    return file ? fieldIndexIn(file->layout(), name) : -1;
  }
  int needField(std::string_view name) {
    int f = fieldIndex(name);
    if (f < 0) undefined(name);
    return f;
  }
  std::uint32_t current() const { return pos < order.size() ? order[pos].recno : 0; }
  std::string_view raw(int f) const {
    const auto& l = file->layout();
    return std::string_view(file->record(current()) + l.offsets[f], l.fields[f].width);
  }
  std::int32_t recordKey(std::uint32_t recno) const { return recordKey(*file, recno); }
  std::int32_t recordKey(const dbf::DbfFile& f, std::uint32_t recno) const {
    if (datum < 0) return 0;
    const auto& l = f.layout();
    if (l.fields[datum].width < 8) return 0;
    return dbf::dateKey(f.record(recno) + l.offsets[datum]);
  }

  // The keys and groups of all records, in one pass over them (they share
  // the records' first bytes): sized first, then filled in runs of records;
  // each run writes its own slots of both, so runs may go at once.
  void sizeKeyPass(const dbf::DbfFile& f) {
    datum = fieldIndexIn(f.layout(), keyField);
    findGroupFields(f.layout());
    resizeWithHeadroom(keys, f.count());
    computed.clear();
    if (groupNo >= 0) resizeWithHeadroom(computed, f.count());
  }
  void keyPass(const dbf::DbfFile& f, std::uint32_t first, std::uint32_t end) {
    for (std::uint32_t r = first; r < end; ++r) {
      keys[r - 1] = recordKey(f, r);
      if (groupNo >= 0) computed[r - 1] = recordGroup(f, r);
    }
  }
  void computeKeys() {
    sizeKeyPass(*file);
    forEachPiece(file->count(), kMinPiece, [this](std::size_t, std::size_t b, std::size_t e) {
      keyPass(*file, static_cast<std::uint32_t>(b + 1), static_cast<std::uint32_t>(e + 1));
    });
  }
  // The same pass while open() reads the records.
  struct KeyPassWhileReading final : dbf::RecordVisitor {
    explicit KeyPassWhileReading(Impl& impl) : m(impl) {}
    void begin(const dbf::DbfFile& f) override { m.sizeKeyPass(f); }
    void visit(const dbf::DbfFile& f, std::uint32_t first, std::uint32_t end) override {
      m.keyPass(f, first, end);
    }
    Impl& m;
  };

  // --- groups for scoped filters --------------------------------------------

  void findGroupFields() {
    groupNo = signNo = -1;
    if (file) findGroupFields(file->layout());
  }
  void findGroupFields(const dbf::Layout& layout) {
    groupNo = signNo = -1;
    if (groupField.empty()) return;
    const int g = fieldIndexIn(layout, groupField), s = fieldIndexIn(layout, signField);
    if (g < 0 || s < 0) return;
    const auto& fields = layout.fields;
    if (fields[g].type != 'N' || fields[s].type != 'N') return;
    groupNo = g;
    signNo = s;
  }
  // The group of record `r` as its bytes stand: the same numbers the
  // filters read, with the common forms read without the full parse.
  std::uint8_t recordGroup(std::uint32_t r) const { return recordGroup(*file, r); }
  std::uint8_t recordGroup(const dbf::DbfFile& f, std::uint32_t r) const {
    const char* rec = f.record(r);
    if (rec[0] == dbf::kDeleted) return FieldGroups::kNone;
    const auto& l = f.layout();
    const std::string_view v(rec + l.offsets[groupNo], l.fields[groupNo].width);
    const std::string_view s(rec + l.offsets[signNo], l.fields[signNo].width);
    double value;
    const std::size_t first = v.find_first_not_of(' ');
    if (first == std::string_view::npos) {
      value = 0;
    } else if (first + 1 == v.size() && v[first] >= '0' && v[first] <= '9') {
      value = v[first] - '0';
    } else {
      value = parseNumber(v);
    }
    return FieldGroups::groupFor(value, readsNegative(s));
  }
  // Whether a number's text reads below 0. Without a minus sign none does;
  // the usual form ("   -12.50": a minus, digits, at most one point) does
  // when a digit is not 0; any other text takes the full parse.
  static bool readsNegative(std::string_view s) {
    const std::size_t minus = s.find('-');
    if (minus == std::string_view::npos) return false;
    const std::size_t first = s.find_first_not_of(' ');
    if (first == minus && minus + 1 < s.size() && s[minus + 1] >= '0' && s[minus + 1] <= '9') {
      bool nonzero = false, point = false, usual = true;
      for (std::size_t i = minus + 1; i < s.size() && usual; ++i) {
        if (s[i] >= '0' && s[i] <= '9')
          nonzero |= s[i] != '0';
        else if (s[i] == '.' && !point)
          point = true;
        else
          usual = false;
      }
      if (usual) return nonzero;
    }
    return parseNumber(s) < 0;
  }
  // After the order was made anew: the lists follow it.
  void regroup() {
    if (!indexed || groupNo < 0) {
      groups.clear();
      return;
    }
    if (computed.size() != file->count()) {
      computed.resize(file->count());
      for (std::uint32_t r = 1; r <= file->count(); ++r)
        computed[r - 1] = recordGroup(r);
    }
    groups.rebuild(order, std::move(computed));
    computed.clear();
  }
  // The groups the scope selects now; false when positioning must test
  // every record.
  bool scopeGroups(std::array<std::uint8_t, 2>& gs, int& count) const {
    if (!scoped || !groups.active() || !filter || !scope.value) return false;
    const std::uint8_t base = FieldGroups::groupFor(scope.value(), false);
    if (base == FieldGroups::kNone) return false;
    switch (scope.sign) {
      case FilterScope::Sign::NotNegative:
        gs = {base, base};
        count = 1;
        break;
      case FilterScope::Sign::Negative:
        gs = {static_cast<std::uint8_t>(base + 1), base};
        count = 1;
        break;
      case FilterScope::Sign::Any:
        gs = {base, static_cast<std::uint8_t>(base + 1)};
        count = 2;
        break;
    }
    return true;
  }

  // --- write-back ---------------------------------------------------------

  // Invariant 1 of the header: a changed record reaches the file, and the
  // index follows its date, before anything else happens to the table.
  void writeBack() {
    if (!dirty) return;
    dirty = false;
    computed.clear();  // a record changed: the last key pass's groups are old
    std::uint32_t rec = current();
    check(file->writeRecord(rec));
    unsynced = changed = true;
    std::int32_t k = recordKey(rec);
    const std::uint8_t g = groups.active() ? recordGroup(rec) : FieldGroups::kNone;
    if (unplaced) {
      // Appended: its entry waited at the end of the index for its key and
      // joins its group only now.
      unplaced = false;
      keys[rec - 1] = k;
      pos = order.placeLast(k);
      if (groups.active()) groups.insert(order, keys, rec, pos, g);
      return;
    }
    const bool moved = groups.active() && (g != groups.groupOf(rec) || k != keys[rec - 1]);
    if (moved) groups.remove(keys, rec);
    if (k != keys[rec - 1]) {
      keys[rec - 1] = k;
      if (indexed) {
        pos = order.rekey(pos, k);
        indexDirty = true;
      }
    }
    if (moved) groups.insert(order, keys, rec, pos, g);
  }

  void touch() { dirty = true; }

  // --- positioning --------------------------------------------------------

  bool visible(std::size_t p) {
    pos = p;
    if (file->record(order[p].recno)[0] == dbf::kDeleted) return false;
    return !filter || filter(self);
  }
  // How far positioning looks at the next records one by one before it
  // asks the group lists: in a dense group the next member is near.
  static constexpr std::size_t kNear = 32;
  // How many index positions ahead the scoped walk asks for a record's
  // bytes (measured on shuffled data, the year report of one source).
  static constexpr std::size_t kAhead = 8;
  void prefetchRecord(std::uint32_t recno) const {
    const char* b = file->record(recno);
    __builtin_prefetch(b);
    __builtin_prefetch(b + file->layout().recordLength - 1);
  }

  // The first visible position from `p` on (forward), or order.size().
  std::size_t forwardFrom(std::size_t p) {
    const std::size_t n = order.size();
    std::array<std::uint8_t, 2> gs{};
    int count = 0;
    if (!scopeGroups(gs, count)) {
      // A walk forward (a report) reads the next records soon; in a table
      // appended out of date order they lie anywhere in memory.
      if (p + kAhead < n) prefetchRecord(order[p + kAhead].recno);
      while (p < n && !visible(p))
        ++p;
      return p;
    }
    auto inScope = [&](std::uint8_t g) { return g == gs[0] || (count == 2 && g == gs[1]); };
    auto selected = [&](std::size_t q) { return inScope(groups.groupOf(order[q].recno)); };
    while (p < n) {
      for (const std::size_t near = std::min(n, p + kNear); p < near; ++p) {
        // A walk forward reads the selected records ahead soon; on a table
        // appended out of date order each lies anywhere in memory. Each
        // position is looked ahead of once, as the walk passes it.
        // The group byte of a position further on, so that the test above
        // finds it near when the walk gets there.
        if (p + 2 * kAhead < n) groups.prefetchGroupOf(order[p + 2 * kAhead].recno);
        if (p + kAhead < n) {
          const std::uint32_t r = order[p + kAhead].recno;
          if (inScope(groups.groupOf(r))) prefetchRecord(r);
        }
        if (selected(p) && visible(p)) return p;
      }
      if (p >= n) break;
      std::size_t best = n;
      for (int i = 0; i < count; ++i)
        best = std::min(best, groups.firstAtOrAfter(order, keys, gs[i], p));
      if (best >= n) break;
      if (visible(best)) return best;
      p = best + 1;
    }
    return n;
  }
  // The last visible position before `p` (backward); npos when none.
  std::size_t backwardFrom(std::size_t p) {
    constexpr auto none = static_cast<std::size_t>(-1);
    std::array<std::uint8_t, 2> gs{};
    int count = 0;
    if (!scopeGroups(gs, count)) {
      while (p > 0) {
        --p;
        if (visible(p)) return p;
      }
      return none;
    }
    auto selected = [&](std::size_t q) {
      const std::uint8_t g = groups.groupOf(order[q].recno);
      return g == gs[0] || (count == 2 && g == gs[1]);
    };
    while (p > 0) {
      for (const std::size_t near = p > kNear ? p - kNear : 0; p > near;) {
        --p;
        if (selected(p) && visible(p)) return p;
      }
      if (p == 0) break;
      std::size_t best = none;
      for (int i = 0; i < count; ++i) {
        const std::size_t c = groups.lastBefore(order, keys, gs[i], p);
        if (c != FieldGroups::kNowhere && (best == none || c > best)) best = c;
      }
      if (best == none) break;
      if (visible(best)) return best;
      p = best;
    }
    return none;
  }
  void toEnd() {
    pos = order.size();
    atEof = true;
  }
  void goTop() {
    needOpen();
    writeBack();
    std::size_t p = forwardFrom(0);
    if (p == order.size()) {
      toEnd();
      atBof = true;
      return;
    }
    pos = p;
    atBof = atEof = false;
  }
  void goBottom() {
    needOpen();
    writeBack();
    std::size_t p = backwardFrom(order.size());
    if (p == static_cast<std::size_t>(-1)) {
      toEnd();
      atBof = true;
      return;
    }
    pos = p;
    atBof = atEof = false;
  }
  void skip(int n) {
    needOpen();
    writeBack();
    if (n == 0) return;
    for (; n > 0; --n) {
      atBof = false;
      if (pos >= order.size()) {
        toEnd();
        return;
      }
      std::size_t p = forwardFrom(pos + 1);
      if (p == order.size()) {
        toEnd();
        return;
      }
      pos = p;
      atEof = false;
    }
    for (; n < 0; ++n) {
      std::size_t from = pos;
      std::size_t p = backwardFrom(from);
      if (p == static_cast<std::size_t>(-1)) {
        // No visible record before: stay where we were, start test true.
        pos = from;
        atBof = true;
        if (from >= order.size()) atEof = true;
        return;
      }
      pos = p;
      atBof = atEof = false;
    }
  }
  template <class Pred>
  void locateFrom(std::size_t p, Pred&& hit, bool stopOnMiss) {
    wasFound = false;
    for (p = forwardFrom(p); p < order.size(); p = forwardFrom(p + 1)) {
      if (hit(p)) {
        pos = p;
        wasFound = true;
        atBof = atEof = false;
        return;
      }
      if (stopOnMiss) break;
    }
    toEnd();
    atBof = false;
  }

  // --- life cycle -----------------------------------------------------------

  void reset() {
    file.reset();
    path.clear();
    order = DateIndex{};
    keys.clear();
    datum = -1;
    indexed = indexDirty = false;
    groups.clear();
    computed.clear();
    indexPath.clear();
    pos = 0;
    atBof = atEof = true;
    wasFound = false;
    dirty = unplaced = grown = unsynced = changed = failed = lost = false;
    failText.clear();
  }

  void saveIndex() {
    io::Status st = order.save(fs, indexPath, file->layout().recordLength);
    indexDirty = !st.ok();
  }

  void close(bool report) {
    if (!file) return;
    if (!failed) {
      try {
        checkStillTheFile();
        writeBack();
        if (changed) {
          check(file->writeHeader(env.today()));
          check(file->finish());
          check(file->sync());
        } else if (unsynced) {
          check(file->sync());
        }
        // A stale index file is only derived data: the next start finds it
        // does not fit and rebuilds it.
        if (indexed && indexDirty) saveIndex();
      } catch (const ProgramEnd&) {
        if (!lost) file->salvage();
        reset();
        if (report) throw;
        return;
      }
    } else if (!lost) {
      file->salvage();
    }
    reset();
  }
};

Table::Table(Environment env)
    : impl_(std::make_unique<Impl>(*this, std::move(env), io::realFileSystem())) {}
Table::Table(Environment env, io::FileSystem& fs)
    : impl_(std::make_unique<Impl>(*this, std::move(env), fs)) {}

void Table::setIndexKey(std::string_view field) {
  Impl& m = *impl_;
  m.keyField = std::string(field);
  m.datum = m.fieldIndex(m.keyField);
  if (m.file) m.computeKeys();
}

Table::~Table() {
  impl_->close(false);
}

bool Table::create(const std::string& path, const std::vector<FieldDef>& fields) {
  Impl& m = *impl_;
  m.close(true);
  for (;;) {
    io::Status st = dbf::DbfFile::create(m.fs, path, fields, m.env.today());
    if (st.ok()) break;
    if (!m.env.handlers().openError(m.env.where(), "CREATE", path)) return false;
  }
  return open(path);
}

bool Table::heldElsewhere() const {
  return impl_->heldElsewhere;
}

bool Table::open(const std::string& path) {
  Impl& m = *impl_;
  m.close(true);
  for (;;) {
    io::Status st;
    std::string why;
    Impl::KeyPassWhileReading keyPass(m);
    m.file = dbf::DbfFile::open(m.fs, path, st, why, &keyPass);
    m.heldElsewhere = !m.file && st.err == EWOULDBLOCK;
    if (m.file) break;
    if (!m.env.handlers().openError(m.env.where(), "USE", path)) return false;
  }
  m.path = path;
  // Holding the lock, this run may clear away the temporary files a killed
  // one left beside the table (none is larger than the table itself), and
  // the start of a record an interrupted append left past the last one,
  // which was never shown as booked.
  const std::string dir = io::directoryOf(path), targetDir = io::directoryOf(m.fs.resolve(path));
  m.fs.removeStaleTemporaries(dir, m.file->fileSize());
  if (targetDir != dir) m.fs.removeStaleTemporaries(targetDir, m.file->fileSize());
  m.check(m.file->dropInterruptedAppend());
  m.datum = m.fieldIndex(m.keyField);
  // Dropping an interrupted append changes no counted record.
  if (!m.file->visitedAll()) m.computeKeys();
  m.order.natural(m.keys);
  m.goTop();
  return true;
}

bool Table::buildIndex(const std::string& indexPath) {
  Impl& m = *impl_;
  m.needOpen();
  m.writeBack();
  if (m.datum < 0) m.undefined(m.keyField);
  m.order.rebuild(m.keys);
  m.indexed = true;
  m.regroup();
  m.indexPath = indexPath;
  bool written = true;
  for (;;) {
    io::Status st = m.order.save(m.fs, indexPath, m.file->layout().recordLength);
    if (st.ok()) {
      m.indexDirty = false;
      break;
    }
    m.indexDirty = true;
    if (!m.env.handlers().openError(m.env.where(), "INDEX", indexPath)) {
      written = false;
      break;
    }
  }
  m.goTop();
  return written;
}

bool Table::setIndex(const std::string& indexPath) {
  Impl& m = *impl_;
  m.needOpen();
  m.writeBack();
  if (m.datum < 0) m.undefined(m.keyField);
  if (!m.order.load(m.fs, indexPath, m.keys, m.file->layout().recordLength))
    return buildIndex(indexPath);
  m.indexed = true;
  m.regroup();
  m.indexPath = indexPath;
  m.indexDirty = false;
  m.goTop();
  return true;
}

void Table::close() {
  impl_->close(true);
}
void Table::openToReaders() {
  if (impl_->file) (void)impl_->file->openToReaders();
}
void Table::closeToReaders() {
  if (impl_->file) (void)impl_->file->closeToReaders();
}
bool Table::isOpen() const {
  return impl_->file != nullptr;
}

const std::vector<FieldDef>& Table::fields() const {
  static const std::vector<FieldDef> none;
  return impl_->file ? impl_->file->layout().fields : none;
}

void Table::setFilter(Filter f) {
  if (impl_->file) impl_->writeBack();
  impl_->filter = std::move(f);
  impl_->scoped = false;
}
void Table::setFilter(Filter f, FilterScope scope) {
  setFilter(std::move(f));
  impl_->scope = std::move(scope);
  impl_->scoped = true;
}

void Table::groupBy(std::string_view field, std::string_view signField) {
  Impl& m = *impl_;
  m.groupField = std::string(field);
  m.signField = std::string(signField);
  if (!m.file) return;
  m.writeBack();
  m.findGroupFields();
  m.computed.clear();
  m.regroup();
}
void Table::clearFilter() {
  setFilter(nullptr);
}

void Table::goTop() {
  impl_->goTop();
}
void Table::goBottom() {
  impl_->goBottom();
}
void Table::skip(int n) {
  impl_->skip(n);
}
std::size_t Table::place() const {
  return impl_->pos;
}
void Table::goToPlace(std::size_t place) {
  Impl& m = *impl_;
  m.needOpen();
  m.writeBack();
  m.atBof = false;
  const std::size_t p = place < m.order.size() ? m.forwardFrom(place) : m.order.size();
  if (p == m.order.size()) {
    m.toEnd();
    return;
  }
  m.pos = p;
  m.atEof = false;
}
void Table::willGoTo(std::size_t place) const {
  const Impl& m = *impl_;
  if (m.file && place < m.order.size()) m.prefetchRecord(m.order[place].recno);
}
bool Table::eof() const {
  return impl_->atEof;
}
bool Table::bof() const {
  return impl_->atBof;
}

void Table::locate(const std::function<bool(const Table&)>& condition) {
  Impl& m = *impl_;
  m.needOpen();
  m.writeBack();
  m.locateFrom(
      0, [&](std::size_t) { return condition(*this); }, false);
}

void Table::locateDate(Date d) {
  Impl& m = *impl_;
  m.needOpen();
  m.writeBack();
  int f = m.needField(m.keyField);
  std::int32_t k = keyOf(d);
  if (!m.indexed) {
    m.locateFrom(
        0, [&](std::size_t) { return dateAt(f) == d; }, false);
    return;
  }
  // In index order every record of this date stands in one run from the
  // lower bound on; the first visible one there is the first in the table.
  std::size_t p = m.order.lowerBound(k);
  m.wasFound = false;
  std::array<std::uint8_t, 2> gs{};
  int count = 0;
  if (m.scopeGroups(gs, count)) {
    p = m.forwardFrom(p);
    if (p < m.order.size() && m.order[p].key == k) {
      m.pos = p;
      m.wasFound = true;
      m.atBof = m.atEof = false;
      return;
    }
    m.toEnd();
    m.atBof = false;
    return;
  }
  for (; p < m.order.size() && m.order[p].key == k; ++p) {
    if (m.visible(p)) {
      m.pos = p;
      m.wasFound = true;
      m.atBof = m.atEof = false;
      return;
    }
  }
  m.toEnd();
  m.atBof = false;
}

bool Table::found() const {
  return impl_->wasFound;
}

void Table::appendBlank() {
  Impl& m = *impl_;
  m.needWritable();
  m.writeBack();
  std::uint32_t rec = m.file->appendBlank();
  m.keys.push_back(0);
  m.computed.clear();
  if (m.indexed) {
    // At the end of the index until it is written back (no table command
    // positions before that), then placed under its key in one move: a
    // booking of today moves almost no entries.
    m.pos = m.order.append(0, rec);
    m.unplaced = true;
    m.indexDirty = true;
    if (m.groups.active()) m.groups.grow();
  } else {
    m.pos = m.order.append(0, rec);
  }
  m.grown = true;
  m.atBof = m.atEof = false;
  m.touch();
}

int Table::fieldIndex(std::string_view field) const {
  return impl_->fieldIndex(field);
}
bool Table::hasField(std::string_view field) const {
  return impl_->fieldIndex(field) >= 0;
}

Number Table::numberAt(int f) const {
  Impl& m = *impl_;
  if (!m.file || f < 0 || f >= static_cast<int>(m.file->layout().fields.size()))
    m.undefined("field " + std::to_string(f));
  const FieldDef& def = m.file->layout().fields[f];
  if (def.type != 'N' && def.type != 'F') m.typeMismatch();
  double v = m.current() == 0 ? 0.0 : parseNumber(m.raw(f));
  return Number(v, def.width, def.decimals);
}

Date Table::dateAt(int f) const {
  Impl& m = *impl_;
  if (!m.file || f < 0 || f >= static_cast<int>(m.file->layout().fields.size()))
    m.undefined("field " + std::to_string(f));
  if (m.file->layout().fields[f].type != 'D') m.typeMismatch();
  if (m.current() == 0) return Date{};
  // A date that is neither eight digits nor blank reads as empty.
  return Date::parseStored(m.raw(f)).value_or(Date{});
}

std::string Table::textAt(int f) const {
  return std::string(textViewAt(f));
}

std::string_view Table::textViewAt(int f) const {
  Impl& m = *impl_;
  if (!m.file || f < 0 || f >= static_cast<int>(m.file->layout().fields.size()))
    m.undefined("field " + std::to_string(f));
  const FieldDef& def = m.file->layout().fields[f];
  if (m.current() == 0) {
    const auto width = static_cast<std::size_t>(def.width);
    if (m.blanks.size() < width) m.blanks.assign(width, ' ');
    return std::string_view(m.blanks).substr(0, width);
  }
  return m.raw(f);
}

Number Table::number(std::string_view field) const {
  int f = impl_->fieldIndex(field);
  if (f < 0) impl_->undefined(field);
  return numberAt(f);
}
Date Table::date(std::string_view field) const {
  int f = impl_->fieldIndex(field);
  if (f < 0) impl_->undefined(field);
  return dateAt(f);
}
std::string Table::text(std::string_view field) const {
  int f = impl_->fieldIndex(field);
  if (f < 0) impl_->undefined(field);
  return textAt(f);
}

void Table::store(std::string_view field, double value) {
  Impl& m = *impl_;
  m.needWritable();
  int f = m.needField(field);
  const FieldDef& def = m.file->layout().fields[f];
  if (def.type != 'N' && def.type != 'F') m.typeMismatch();
  if (m.current() == 0) return;
  auto text = numericFieldText(value, def.width, def.decimals);
  if (!text) m.endWith("field numeric overflow");
  std::copy(text->begin(), text->end(), m.file->record(m.current()) + m.file->layout().offsets[f]);
  m.touch();
}

void Table::store(std::string_view field, Date value) {
  Impl& m = *impl_;
  m.needWritable();
  int f = m.needField(field);
  const FieldDef& def = m.file->layout().fields[f];
  if (def.type != 'D') m.typeMismatch();
  if (m.current() == 0) return;
  std::string text = value.stored();
  text.resize(static_cast<std::size_t>(def.width), ' ');
  std::copy(text.begin(), text.end(), m.file->record(m.current()) + m.file->layout().offsets[f]);
  m.touch();
}

void Table::store(std::string_view field, std::string_view value) {
  Impl& m = *impl_;
  m.needWritable();
  int f = m.needField(field);
  const FieldDef& def = m.file->layout().fields[f];
  if (def.type != 'C') m.typeMismatch();
  if (m.current() == 0) return;
  std::string text(value.substr(0, static_cast<std::size_t>(def.width)));
  text.resize(static_cast<std::size_t>(def.width), ' ');
  std::copy(text.begin(), text.end(), m.file->record(m.current()) + m.file->layout().offsets[f]);
  m.touch();
}

void Table::markDeleted() {
  Impl& m = *impl_;
  m.needWritable();
  if (m.current() == 0) return;
  m.file->record(m.current())[0] = dbf::kDeleted;
  m.touch();
}

bool Table::deleted() const {
  const Impl& m = *impl_;
  if (!m.file || m.current() == 0) return false;
  return m.file->record(m.current())[0] == dbf::kDeleted;
}

void Table::pack() {
  Impl& m = *impl_;
  m.needWritable();
  m.checkStillTheFile();
  m.writeBack();
  // The reduced table goes to a new file renamed over the old one: an
  // interruption leaves either the old table or the new one.
  m.check(m.file->packInto(m.fs, m.env.today()));
  m.grown = m.unsynced = m.changed = false;
  m.computeKeys();
  if (m.indexed) {
    m.order.rebuild(m.keys);
    m.regroup();
    m.saveIndex();
  } else {
    m.order.natural(m.keys);
  }
  m.goTop();
}

void Table::sync() {
  Impl& m = *impl_;
  if (!m.file || m.failed) return;
  m.checkStillTheFile();
  m.writeBack();
  if (m.grown) {
    m.check(m.file->writeHeader(m.env.today()));
    m.grown = false;
    m.unsynced = true;
  }
  if (m.unsynced) {
    m.check(m.file->sync());
    m.unsynced = false;
  }
}

std::string_view Table::recordBytes(std::uint32_t recno) const {
  const Impl& m = *impl_;
  if (!m.file || recno == 0 || recno > m.file->count()) return {};
  return std::string_view(m.file->record(recno), m.file->layout().recordLength);
}

void Table::forEachRecordRun(const std::function<void(std::string_view)>& visit) const {
  const Impl& m = *impl_;
  if (!m.file) return;
  const std::size_t length = m.file->layout().recordLength;
  const std::uint32_t count = m.file->count();
  for (std::uint32_t r = 1; r <= count;) {
    const char* start = m.file->record(r);
    std::uint32_t next = r + 1;
    while (next <= count && m.file->record(next) == start + std::size_t(next - r) * length)
      ++next;
    visit(std::string_view(start, std::size_t(next - r) * length));
    r = next;
  }
}

std::uint32_t Table::recno() const {
  return impl_->file ? impl_->current() : 0;
}
std::uint32_t Table::recCount() const {
  return impl_->file ? impl_->file->count() : 0;
}
bool Table::indexed() const {
  return impl_->indexed;
}
const std::string& Table::path() const {
  return impl_->path;
}

}  // namespace tavo3
