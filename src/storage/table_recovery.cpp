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
  const std::string stem = (p.parent_path() / p.stem()).string() + "-GERETTET-" + today().stored();
  for (int n = 1; n < 100; ++n) {
    std::string name = stem;
    if (n > 1) name.append("-").append(std::to_string(n));
    name += p.extension().string();
    const io::Status st = asFound ? file->saveAsFound(fs, name) : file->saveCopy(fs, name, today());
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
      if (result.ok()) result = check(file->writeHeader(today()));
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
  // The owner closes first to hear of a failure; here it only may not stop
  // the close in good order.
  (void)impl_->close();
}

Failure Table::close() {
  return impl_->close();
}

void Table::openToReaders() {
  if (impl_->file) (void)impl_->file->openToReaders();
}

void Table::closeToReaders() {
  if (impl_->file) (void)impl_->file->closeToReaders();
}

Failure Table::create(const std::string& path, const std::vector<FieldDef>& fields) {
  Impl& m = *impl_;
  if (Failure f = m.close(); !f.ok()) return f;
  if (!dbf::DbfFile::create(m.fs, path, fields, m.today()).ok())
    return Failure::unopened("CREATE", path);
  return m.open(path);
}

Failure Table::open(const std::string& path) {
  return impl_->open(path);
}

// The sight is for this open alone, whatever becomes of it; only a file not
// had yet keeps it, for the same open asked for again.
Failure Table::Impl::open(const std::string& named) {
  Failure f = openChecked(named);
  if (f.kind != Failure::Kind::Unopened) sight = {};
  return f;
}

Failure Table::Impl::openChecked(const std::string& named) {
  if (Failure f = close(); !f.ok()) return f;
  {
    io::Status st;
    std::string why;
    KeyPassWhileReading keyPass(*this);
    file = dbf::DbfFile::open(fs, named, st, why, &keyPass);
    heldElsewhere = !file && st.err == EWOULDBLOCK;
    if (!file) return Failure::unopened("USE", named);
  }
  sawAll = (sight.begin || sight.see) && file->visitedAll();
  path = named;
  // Holding the lock, this run may clear away the temporary files a killed
  // one left beside the table (none is larger than the table itself), and
  // what lies past the counted records, once it is either the program's own
  // interrupted append or kept in a copy.
  const std::string dir = io::directoryOf(named), targetDir = io::directoryOf(fs.resolve(named));
  fs.removeStaleTemporaries(dir, file->fileSize());
  if (targetDir != dir) fs.removeStaleTemporaries(targetDir, file->fileSize());
  if (Failure f = keepUncountedTail(); !f.ok()) return f;
  if (Failure f = check(file->dropInterruptedAppend()); !f.ok()) return f;
  datum = fieldIndex(keyField);
  // Dropping an interrupted append changes no counted record.
  if (!file->visitedAll()) computeKeys();
  order.natural(keys);
  return goTop();
}

Failure Table::pack() {
  return impl_->pack();
}

Failure Table::Impl::pack() {
  if (Failure f = needWritable(); !f.ok()) return f;
  if (Failure f = checkStillTheFile(); !f.ok()) return f;
  if (Failure f = writeBack(); !f.ok()) return f;
  // The reduced table goes to a new file renamed over the old one: an
  // interruption leaves either the old table or the new one.
  if (Failure f = check(file->packInto(fs, today())); !f.ok()) return f;
  grown = unsynced = changed = false;
  computeKeys();
  if (indexed) {
    order.rebuild(keys);
    regroup();
    saveIndex();
  } else {
    order.natural(keys);
  }
  return goTop();
}

}  // namespace tavo3
