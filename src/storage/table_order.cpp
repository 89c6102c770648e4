// The order of the table and what keeps it quick: each record's key (its
// date), the date index built, loaded and saved, and the records grouped by
// source and sign for filters with a scope (FieldGroups).
#include <array>

#include "base/number.h"
#include "storage/pieces.h"
#include "storage/table.h"
#include "storage/table_state.h"

namespace tavo3 {

namespace {

// Records per piece of a pass over the whole table at start.
constexpr std::size_t kMinPiece = 1 << 17;

// Whether a number's text reads below 0. Without a minus sign none does;
// the usual form ("   -12.50": a minus, digits, at most one point) does
// when a digit is not 0; any other text takes the full parse.
bool readsNegative(std::string_view s) {
  // A field is a few bytes: a plain loop, not a library call per record.
  std::size_t minus = 0;
  while (minus < s.size() && s[minus] != '-')
    ++minus;
  if (minus == s.size()) return false;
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

}  // namespace

// The keys and groups of all records, in one pass over them (they share the
// records' first bytes): sized first, then filled in runs of records; each
// run writes its own slots of both, so runs may go at once.
void Table::Impl::sizeKeyPass(const dbf::DbfFile& f) {
  datum = fieldIndexIn(f.layout(), keyField);
  findGroupFields(f.layout());
  resizeWithHeadroom(keys, f.count());
  computed.clear();
  if (groupNo >= 0) resizeWithHeadroom(computed, f.count());
}

void Table::Impl::keyPass(const dbf::DbfFile& f, std::uint32_t first, std::uint32_t end) {
  for (std::uint32_t r = first; r < end; ++r) {
    keys[r - 1] = recordKey(f, r);
    if (groupNo >= 0) computed[r - 1] = recordGroup(f, r);
  }
}

void Table::Impl::computeKeys() {
  sizeKeyPass(*file);
  forEachPiece(file->count(), kMinPiece, [this](std::size_t, std::size_t b, std::size_t e) {
    keyPass(*file, static_cast<std::uint32_t>(b + 1), static_cast<std::uint32_t>(e + 1));
  });
}

void Table::Impl::findGroupFields() {
  groupNo = signNo = -1;
  if (file) findGroupFields(file->layout());
}

void Table::Impl::findGroupFields(const dbf::Layout& layout) {
  groupNo = signNo = -1;
  if (groupField.empty()) return;
  const int g = fieldIndexIn(layout, groupField), s = fieldIndexIn(layout, signField);
  if (g < 0 || s < 0) return;
  const auto& fields = layout.fields;
  if (fields[g].type != 'N' || fields[s].type != 'N') return;
  groupNo = g;
  signNo = s;
}

// The group of record `r` as its bytes stand: the same numbers the filters
// read, with the common forms read without the full parse.
std::uint8_t Table::Impl::recordGroup(const dbf::DbfFile& f, std::uint32_t r) const {
  const char* rec = f.record(r);
  if (rec[0] == dbf::kDeleted) return FieldGroups::kNone;
  const auto& l = f.layout();
  const std::string_view v(rec + l.offsets[groupNo], l.fields[groupNo].width);
  const std::string_view s(rec + l.offsets[signNo], l.fields[signNo].width);
  std::size_t first = 0;
  while (first < v.size() && v[first] == ' ')
    ++first;
  // The usual value, one digit, is its own group's number (what groupFor
  // gives for it), found without the number's full parse.
  if (first + 1 == v.size() && v[first] >= '0' && v[first] <= '9')
    return static_cast<std::uint8_t>((v[first] - '0') * 2 + (readsNegative(s) ? 1 : 0));
  const double value = first == v.size() ? 0 : parseNumber(v);
  return FieldGroups::groupFor(value, readsNegative(s));
}

// After the order was made anew: the lists follow it.
void Table::Impl::regroup() {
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

// The groups the scope selects now; false when positioning must test every
// record.
bool Table::Impl::scopeGroups(std::array<std::uint8_t, 2>& gs, int& count) const {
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

void Table::Impl::saveIndex() {
  io::Status st = order.save(fs, indexPath, file->layout().recordLength);
  indexDirty = !st.ok();
}

// The order is the index's even when its file cannot be written (Unopened):
// the next build writes it anew.
Failure Table::Impl::buildIndex(const std::string& named) {
  if (Failure f = needOpen(); !f.ok()) return f;
  if (Failure f = writeBack(); !f.ok()) return f;
  if (datum < 0) return undefined(keyField);
  order.rebuild(keys);
  indexed = true;
  regroup();
  indexPath = named;
  const io::Status st = order.save(fs, named, file->layout().recordLength);
  indexDirty = !st.ok();
  if (Failure f = goTop(); !f.ok()) return f;
  return st.ok() ? Failure{} : Failure::unopened("INDEX", named);
}

Failure Table::Impl::setIndex(const std::string& named) {
  if (Failure f = needOpen(); !f.ok()) return f;
  if (Failure f = writeBack(); !f.ok()) return f;
  if (datum < 0) return undefined(keyField);
  if (!order.load(fs, named, keys, file->layout().recordLength)) return buildIndex(named);
  indexed = true;
  regroup();
  indexPath = named;
  indexDirty = false;
  return goTop();
}

void Table::setIndexKey(std::string_view field) {
  Impl& m = *impl_;
  m.keyField = std::string(field);
  m.datum = m.fieldIndex(m.keyField);
  if (m.file) m.computeKeys();
}

Failure Table::buildIndex(const std::string& indexPath) {
  return impl_->buildIndex(indexPath);
}

Failure Table::setIndex(const std::string& indexPath) {
  return impl_->setIndex(indexPath);
}

Failure Table::groupBy(std::string_view field, std::string_view signField) {
  Impl& m = *impl_;
  m.groupField = std::string(field);
  m.signField = std::string(signField);
  if (!m.file) return {};
  if (Failure f = m.writeBack(); !f.ok()) return f;
  m.findGroupFields();
  m.computed.clear();
  m.regroup();
  return {};
}

}  // namespace tavo3
