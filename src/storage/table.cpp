// The work area: one open dBASE III file, its order (the date index or
// record order), the filter and the position. It must never write to a file
// it could not read, and never write again after a write has failed (the
// file and memory may differ then). The jobs are kept in the files named in
// table_state.h; here are construction and what the table tells of itself.
#include "storage/table.h"

#include "storage/table_state.h"

namespace tavo3 {

Failure Table::Impl::check(const io::Status& st) {
  if (st.ok()) return {};
  failed = true;
  failText = st.text();
  return Failure::database(failText);
}

Table::Table(std::function<Date()> today)
    : impl_(std::make_unique<Impl>(*this, std::move(today), io::realFileSystem())) {
}
Table::Table(std::function<Date()> today, io::FileSystem& fs)
    : impl_(std::make_unique<Impl>(*this, std::move(today), fs)) {
}

bool Table::isOpen() const {
  return impl_->file != nullptr;
}
bool Table::heldElsewhere() const {
  return impl_->heldElsewhere;
}
const std::vector<FieldDef>& Table::fields() const {
  static const std::vector<FieldDef> none;
  return impl_->file ? impl_->file->layout().fields : none;
}
int Table::fieldIndex(std::string_view field) const {
  return impl_->fieldIndex(field);
}
bool Table::hasField(std::string_view field) const {
  return impl_->fieldIndex(field) >= 0;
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
void Table::judgeUncountedTail(TailJudge judge) {
  impl_->tailJudge = std::move(judge);
}
void Table::seeWhileOpening(OpeningSight sight) {
  impl_->sight = std::move(sight);
}
bool Table::sawAllRecords() const {
  return impl_->sawAll;
}
const std::optional<UncountedTail>& Table::uncountedTail() const {
  return impl_->tail;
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

}  // namespace tavo3
