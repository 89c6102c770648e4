// The records of the table: reads and stores of fields, the write-back of a
// changed record (invariant 1 of table.h), appending, deletion marks and the
// key-wait sync (invariant 2).
#include <algorithm>

#include "base/number.h"
#include "storage/table.h"
#include "storage/table_state.h"

namespace tavo3 {

// Invariant 1: a changed record reaches the file, and the index follows its
// date, before anything else happens to the table.
Failure Table::Impl::writeBack() {
  if (!dirty) return {};
  dirty = false;
  computed.clear();  // a record changed: the last key pass's groups are old
  std::uint32_t rec = current();
  if (Failure f = check(file->writeRecord(rec)); !f.ok()) return f;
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
    return {};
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
  return {};
}

Failure Table::Impl::appendBlank() {
  if (Failure f = needWritable(); !f.ok()) return f;
  if (Failure f = writeBack(); !f.ok()) return f;
  std::uint32_t rec = file->appendBlank();
  keys.push_back(0);
  computed.clear();
  if (indexed) {
    // At the end of the index until it is written back (no table command
    // positions before that), then placed under its key in one move: a
    // booking of today moves almost no entries.
    pos = order.append(0, rec);
    unplaced = true;
    indexDirty = true;
    if (groups.active()) groups.grow();
  } else {
    pos = order.append(0, rec);
  }
  grown = true;
  atBof = atEof = false;
  touch();
  return {};
}

// Invariant 2. A grown table's new records and end mark reach the device
// before the header counts them: a power loss between the two leaves a count
// that is one record short (which the next open recognises), never a count
// of records the file does not hold.
Failure Table::Impl::sync() {
  if (!file || failed) return {};
  if (Failure f = checkStillTheFile(); !f.ok()) return f;
  if (Failure f = writeBack(); !f.ok()) return f;
  if (grown) {
    if (Failure f = check(file->sync()); !f.ok()) return f;
    if (Failure f = check(file->writeHeader(today())); !f.ok()) return f;
    grown = false;
    unsynced = true;
  }
  if (unsynced) {
    if (Failure f = check(file->sync()); !f.ok()) return f;
    unsynced = false;
  }
  return {};
}

Failure Table::Impl::storeTarget(int f, char type, char*& out) {
  out = nullptr;
  if (Failure fail = needWritable(); !fail.ok()) return fail;
  if (!isFieldNumber(f)) return noFieldNumber(f);
  const char t = file->layout().fields[f].type;
  if (t != type && !(type == 'N' && t == 'F')) return typeMismatch();
  if (current() != 0) out = file->record(current()) + file->layout().offsets[f];
  return {};
}

Failure Table::Impl::storeField(std::string_view field, int& f) const {
  if (Failure fail = needWritable(); !fail.ok()) return fail;
  f = fieldIndex(field);
  return f < 0 ? undefined(field) : Failure{};
}

Failure Table::appendBlank() {
  return impl_->appendBlank();
}

Failure Table::sync() {
  return impl_->sync();
}

Result<Number> Table::numberAt(int f) const {
  const Impl& m = *impl_;
  if (!m.isFieldNumber(f)) return Impl::noFieldNumber(f);
  const FieldDef& def = m.file->layout().fields[f];
  if (def.type != 'N' && def.type != 'F') return Impl::typeMismatch();
  double v = m.current() == 0 ? 0.0 : parseNumber(m.raw(f));
  return Number(v, def.width, def.decimals);
}

Result<Date> Table::dateAt(int f) const {
  const Impl& m = *impl_;
  if (!m.isFieldNumber(f)) return Impl::noFieldNumber(f);
  if (m.file->layout().fields[f].type != 'D') return Impl::typeMismatch();
  if (m.current() == 0) return Date{};
  // A date that is neither eight digits nor blank reads as empty.
  return Date::parseStored(m.raw(f)).value_or(Date{});
}

Result<std::string> Table::textAt(int f) const {
  Result<std::string_view> view = textViewAt(f);
  if (!view.ok()) return view.failure();
  return std::string(*view);
}

Result<std::string_view> Table::textViewAt(int f) const {
  Impl& m = *impl_;
  if (!m.isFieldNumber(f)) return Impl::noFieldNumber(f);
  const FieldDef& def = m.file->layout().fields[f];
  if (m.current() == 0) {
    const auto width = static_cast<std::size_t>(def.width);
    if (m.blanks.size() < width) m.blanks.assign(width, ' ');
    return std::string_view(m.blanks).substr(0, width);
  }
  return m.raw(f);
}

Result<Number> Table::number(std::string_view field) const {
  const int f = impl_->fieldIndex(field);
  if (f < 0) return Impl::undefined(field);
  return numberAt(f);
}
Result<Date> Table::date(std::string_view field) const {
  const int f = impl_->fieldIndex(field);
  if (f < 0) return Impl::undefined(field);
  return dateAt(f);
}
Result<std::string> Table::text(std::string_view field) const {
  const int f = impl_->fieldIndex(field);
  if (f < 0) return Impl::undefined(field);
  return textAt(f);
}

Failure Table::store(std::string_view field, double value) {
  int f = -1;
  if (Failure fail = impl_->storeField(field, f); !fail.ok()) return fail;
  return storeAt(f, value);
}
Failure Table::store(std::string_view field, Date value) {
  int f = -1;
  if (Failure fail = impl_->storeField(field, f); !fail.ok()) return fail;
  return storeAt(f, value);
}
Failure Table::store(std::string_view field, std::string_view value) {
  int f = -1;
  if (Failure fail = impl_->storeField(field, f); !fail.ok()) return fail;
  return storeAt(f, value);
}

Failure Table::storeAt(int f, double value) {
  Impl& m = *impl_;
  char* out = nullptr;
  if (Failure fail = m.storeTarget(f, 'N', out); !fail.ok() || !out) return fail;
  const FieldDef& def = m.file->layout().fields[f];
  auto text = numericFieldText(value, def.width, def.decimals);
  if (!text) return Failure::database("field numeric overflow");
  std::copy(text->begin(), text->end(), out);
  m.touch();
  return {};
}

Failure Table::storeAt(int f, Date value) {
  Impl& m = *impl_;
  char* out = nullptr;
  if (Failure fail = m.storeTarget(f, 'D', out); !fail.ok() || !out) return fail;
  std::string text = value.stored();
  text.resize(static_cast<std::size_t>(m.file->layout().fields[f].width), ' ');
  std::copy(text.begin(), text.end(), out);
  m.touch();
  return {};
}

Failure Table::storeAt(int f, std::string_view value) {
  Impl& m = *impl_;
  char* out = nullptr;
  if (Failure fail = m.storeTarget(f, 'C', out); !fail.ok() || !out) return fail;
  const auto width = static_cast<std::size_t>(m.file->layout().fields[f].width);
  std::string text(value.substr(0, width));
  text.resize(width, ' ');
  std::copy(text.begin(), text.end(), out);
  m.touch();
  return {};
}

Failure Table::markDeleted() {
  Impl& m = *impl_;
  if (Failure f = m.needWritable(); !f.ok()) return f;
  if (m.current() == 0) return {};
  m.file->record(m.current())[0] = dbf::kDeleted;
  m.touch();
  return {};
}

bool Table::deleted() const {
  const Impl& m = *impl_;
  if (!m.file || m.current() == 0) return false;
  return m.file->record(m.current())[0] == dbf::kDeleted;
}

}  // namespace tavo3
