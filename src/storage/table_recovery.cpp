// The table's life and what guards it: open (with the clean-up a killed run
// leaves to the next), close in good order, the reorganisation, and the
// check before each write-out that the name still refers to the file held
// open, with the rescue copy of the table when it does not.
#include <cerrno>
#include <filesystem>

#include "storage/table.h"
#include "storage/table_state.h"

namespace tavo3 {

void Table::Impl::reset() {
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
  dirty = unplaced = grown = unsynced = changed = failed = lost = sawAll = false;
  failText.clear();
  tail.reset();
}

// At each sync: the name must still refer to the file held open, at the size
// this program left it. Otherwise another program replaced, removed or
// changed it, and what is written to the old file would be lost or would
// spoil the other one: the table held in memory goes to a new file beside
// it, which the error line names, and the program ends.
Failure Table::Impl::checkStillTheFile() {
  if (file->stillTheFile(fs)) return {};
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
  return Failure::database(failText);
}

// The new file's name, empty when none could be written. It is named as
// saved only once the copy and the directory entry are on the device.
std::string Table::Impl::rescue(bool asFound) {
  const std::filesystem::path p(path);
  const std::string stem =
      (p.parent_path() / p.stem()).string() + "-GERETTET-" + env.today().stored();
  for (int n = 1; n < 100; ++n) {
    std::string name = stem;
    if (n > 1) name.append("-").append(std::to_string(n));
    name += p.extension().string();
    const io::Status st =
        asFound ? file->saveAsFound(fs, name) : file->saveCopy(fs, name, env.today());
    if (st.ok()) return name;
    if (st.err != EEXIST) {
      // Only what this run created may be removed again.
      if (st.op != std::string_view("open")) fs.remove(name);
      return {};
    }
  }
  return {};
}

// Bytes past the counted records are cut at open. Only the program's own
// append, killed before its count, leaves ones that were never shown as
// booked; anything else (a header undercounted by damage or by another
// program) may hold a booking, so the file as found goes to a copy first,
// durable before anything is cut. Without a copy nothing is cut and the
// table stays closed: the file is left as it was.
Failure Table::Impl::keepUncountedTail() {
  const std::size_t bytes = file->uncountedBytes();
  if (bytes == 0) return {};
  UncountedTail found{bytes, bytes >= file->layout().recordLength, {}};
  const bool own = tailJudge ? tailJudge(found) : !found.wholeRecord;
  if (!own) found.keptIn = rescue(true);
  if (own || !found.keptIn.empty()) {
    tail = std::move(found);
    return {};
  }
  const std::string named = path;
  reset();
  // German like every text the user reads; code page 437 ("\x84" is
  // a-umlaut, "\x94" o-umlaut).
  return Failure::database(named +
                           ": nicht gez\x84hlte Daten nicht gesichert, Tabelle nicht ge\x94"
                           "ffnet");
}

// Records, then the count that takes them in, then the end: the same order
// as sync() keeps. A failure leaves the file cut back to what its header
// counts (unless it is no longer ours) and the table closed.
Failure Table::Impl::close() {
  if (!file) return {};
  Failure result;
  if (!failed) {
    result = checkStillTheFile();
    if (result.ok()) result = writeBack();
    if (result.ok() && changed) {
      if (grown) result = check(file->sync());
      if (result.ok()) result = check(file->writeHeader(env.today()));
      if (result.ok()) result = check(file->finish());
      if (result.ok()) result = check(file->sync());
    } else if (result.ok() && unsynced) {
      result = check(file->sync());
    }
    // A stale index file is only derived data: the next start finds it does
    // not fit and rebuilds it.
    if (result.ok() && indexed && indexDirty) saveIndex();
  }
  if (failed && !lost) file->salvage();
  reset();
  return result;
}

Table::~Table() {
  // A failure here still shows its error line; the end the handlers ask for
  // cannot leave a destructor, and the run is ending anyway.
  const Failure f = impl_->close();
  if (f.ok()) return;
  try {
    impl_->report(f);
  } catch (...) {  // NOLINT(bugprone-empty-catch): nothing may leave a destructor
  }
}

void Table::close() {
  impl_->report(impl_->close());
}

void Table::openToReaders() {
  if (impl_->file) (void)impl_->file->openToReaders();
}

void Table::closeToReaders() {
  if (impl_->file) (void)impl_->file->closeToReaders();
}

bool Table::create(const std::string& path, const std::vector<FieldDef>& fields) {
  Impl& m = *impl_;
  m.report(m.close());
  for (;;) {
    io::Status st = dbf::DbfFile::create(m.fs, path, fields, m.env.today());
    if (st.ok()) break;
    if (!m.env.handlers().openError(m.env.where(), "CREATE", path)) return false;
  }
  return open(path);
}

bool Table::open(const std::string& path) {
  Impl& m = *impl_;
  m.report(m.close());
  // The sight is for this open alone, whatever becomes of it.
  struct SightOnce {
    Impl& m;
    ~SightOnce() { m.sight = {}; }
  } once{m};
  for (;;) {
    io::Status st;
    std::string why;
    Impl::KeyPassWhileReading keyPass(m);
    m.file = dbf::DbfFile::open(m.fs, path, st, why, &keyPass);
    m.heldElsewhere = !m.file && st.err == EWOULDBLOCK;
    if (m.file) break;
    if (!m.env.handlers().openError(m.env.where(), "USE", path)) return false;
  }
  m.sawAll = (m.sight.begin || m.sight.see) && m.file->visitedAll();
  m.path = path;
  // Holding the lock, this run may clear away the temporary files a killed
  // one left beside the table (none is larger than the table itself), and
  // what lies past the counted records, once it is either the program's own
  // interrupted append or kept in a copy.
  const std::string dir = io::directoryOf(path), targetDir = io::directoryOf(m.fs.resolve(path));
  m.fs.removeStaleTemporaries(dir, m.file->fileSize());
  if (targetDir != dir) m.fs.removeStaleTemporaries(targetDir, m.file->fileSize());
  m.report(m.keepUncountedTail());
  m.report(m.check(m.file->dropInterruptedAppend()));
  m.datum = m.fieldIndex(m.keyField);
  // Dropping an interrupted append changes no counted record.
  if (!m.file->visitedAll()) m.computeKeys();
  m.order.natural(m.keys);
  m.report(m.goTop());
  return true;
}

void Table::pack() {
  Impl& m = *impl_;
  m.report(m.needWritable());
  m.report(m.checkStillTheFile());
  m.report(m.writeBack());
  // The reduced table goes to a new file renamed over the old one: an
  // interruption leaves either the old table or the new one.
  m.report(m.check(m.file->packInto(m.fs, m.env.today())));
  m.grown = m.unsynced = m.changed = false;
  m.computeKeys();
  if (m.indexed) {
    m.order.rebuild(m.keys);
    m.regroup();
    m.saveIndex();
  } else {
    m.order.natural(m.keys);
  }
  m.report(m.goTop());
}

}  // namespace tavo3
