// The booking table EA.DBF: the storage table's failures handed to the
// handlers, the layout found at open, its fields and its creation through
// the structure file TEMP.DBF. It draws nothing: the start-up steps with
// their notice live with the screens.
#include "books/booking_table.h"

#include <filesystem>

#include "base/text.h"

namespace tavo3 {

namespace {

const std::vector<FieldDef>& structureFields() {
  static const std::vector<FieldDef> f{
      {"FIELD_NAME", 'C', 10, 0},
      {"FIELD_TYPE", 'C', 1, 0},
      {"FIELD_LEN", 'N', 3, 0},
      {"FIELD_DEC", 'N', 3, 0},
  };
  return f;
}

}  // namespace

BookingTable::BookingTable(Environment env) : env_(std::move(env)), table_(env_.today) {
}
BookingTable::BookingTable(Environment env, io::FileSystem& fs)
    : env_(std::move(env)), table_(env_.today, fs) {
}

BookingTable::~BookingTable() {
  // The end the handlers ask for cannot leave a destructor, and the run is
  // ending anyway; the error line is still shown.
  const Failure f = table_.close();
  if (f.ok()) return;
  try {
    report(f);
  } catch (...) {  // NOLINT(bugprone-empty-catch): nothing may leave a destructor
  }
}

void BookingTable::opened() {
  layout_ = table_.isOpen() ? BookingLayout(table_.fields()) : BookingLayout{};
}

bool BookingTable::settle(Failure f, const std::function<Failure(const Failure&)>& retry) {
  while (f.kind == Failure::Kind::Unopened) {
    if (!env_.handlers().openError(env_.where(), f.info, f.name)) {
      opened();
      return false;
    }
    f = retry(f);
  }
  opened();
  report(f);
  return true;
}

bool BookingTable::create(const std::string& path, const std::vector<FieldDef>& fields) {
  // A file made but not opened is opened again, not made anew.
  return settle(table_.create(path, fields), [&](const Failure& f) {
    return f.info == "CREATE" ? table_.create(path, fields) : table_.open(path);
  });
}

bool BookingTable::open(const std::string& path) {
  const bool opened = settle(table_.open(path), [&](const Failure&) { return table_.open(path); });
  // Given up: the sight was for this open alone.
  if (!opened) table_.seeWhileOpening({});
  return opened;
}

bool BookingTable::buildIndex(const std::string& indexPath) {
  return settle(table_.buildIndex(indexPath),
                [&](const Failure&) { return table_.buildIndex(indexPath); });
}

bool BookingTable::setIndex(const std::string& indexPath) {
  // An index that could not be read is built; asked again, it is written.
  return settle(table_.setIndex(indexPath),
                [&](const Failure&) { return table_.buildIndex(indexPath); });
}

void BookingTable::close() {
  const Failure f = table_.close();
  layout_ = BookingLayout{};
  report(f);
}

void BookingTable::setFilter(Filter f) {
  if (!f) {
    report(table_.setFilter(nullptr));
    return;
  }
  report(table_.setFilter([this, f = std::move(f)](const Table&) { return f(*this); }));
}

void BookingTable::setFilter(Filter f, FilterScope scope) {
  tavo3::Filter stored;
  if (f) stored = [this, f = std::move(f)](const Table&) { return f(*this); };
  report(table_.setFilter(std::move(stored), std::move(scope)));
}

void BookingTable::locate(const Filter& condition) {
  report(table_.locate([&](const Table&) { return condition(*this); }));
}

Number BookingTable::number(BookingField f) const {
  const int n = layout_.number(f);
  return n >= 0 ? numberAt(n) : number(fieldName(f));
}

Date BookingTable::date(BookingField f) const {
  const int n = layout_.number(f);
  return n >= 0 ? dateAt(n) : date(fieldName(f));
}

std::string BookingTable::text(BookingField f) const {
  const int n = layout_.number(f);
  return n >= 0 ? textAt(n) : text(fieldName(f));
}

// A field the layout did not find is stored by name, so the failure names it.
void BookingTable::store(BookingField f, double value) {
  const int n = layout_.number(f);
  report(n >= 0 ? table_.storeAt(n, value) : table_.store(fieldName(f), value));
}
void BookingTable::store(BookingField f, Date value) {
  const int n = layout_.number(f);
  report(n >= 0 ? table_.storeAt(n, value) : table_.store(fieldName(f), value));
}
void BookingTable::store(BookingField f, std::string_view value) {
  const int n = layout_.number(f);
  report(n >= 0 ? table_.storeAt(n, value) : table_.store(fieldName(f), value));
}

int BookingTable::require(BookingField f) const {
  const int n = layout_.number(f);
  if (n < 0) (void)number(fieldName(f));
  return n;
}

const std::vector<FieldDef>& bookingFields() {
  static const std::vector<FieldDef> f{
      {"DATUM", 'D', 8, 0},  {"QUELLE", 'N', 1, 0}, {"TEXT", 'C', 20, 0}, {"BRUTTO", 'N', 12, 2},
      {"NETTO", 'N', 12, 2}, {"BMWST", 'N', 12, 2}, {"MWST", 'N', 1, 0},
  };
  return f;
}

std::optional<std::filesystem::path> findNoCase(const std::filesystem::path& dir,
                                                std::string_view name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(dir / name, ec)) return dir / name;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (equalNoCase(it->path().filename().string(), name)) return it->path();
  return std::nullopt;
}

std::string findFileNoCase(const std::string& name) {
  std::error_code ec;
  if (std::filesystem::exists(name, ec)) return name;
  const auto found = findNoCase(".", name);
  return found ? found->filename().string() : name;
}

bool createBookingTable(const Environment& env, BookingTable& table, const std::string& path) {
  const std::string structurePath = findFileNoCase("TEMP.DBF");
  // The structure file is this program's scratch file, made anew each time:
  // a link planted under its name goes, so the file it points to is never
  // replaced with the structure table.
  std::error_code linkError;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(structurePath, linkError)))
    std::filesystem::remove(structurePath, linkError);
  std::vector<FieldDef> fields;
  {
    // The structure file: one record per field of the new table.
    BookingTable structure(env);
    if (!structure.create(structurePath, structureFields())) return false;
    for (const FieldDef& f : bookingFields()) {
      structure.appendBlank();
      structure.store("FIELD_NAME", f.name);
      structure.store("FIELD_TYPE", std::string(1, f.type));
      structure.store("FIELD_LEN", static_cast<double>(f.width));
      structure.store("FIELD_DEC", static_cast<double>(f.decimals));
    }
    structure.close();
    // The new table is made from what the structure file holds.
    if (!structure.open(structurePath)) return false;
    for (structure.goTop(); !structure.eof(); structure.skip()) {
      FieldDef f;
      std::string name = structure.text("FIELD_NAME");
      f.name = name.substr(0, name.find(' '));
      f.type = withoutTrailingBlanks(structure.text("FIELD_TYPE")).empty()
                   ? 'C'
                   : structure.text("FIELD_TYPE")[0];
      f.width = static_cast<int>(structure.number("FIELD_LEN").value());
      f.decimals = static_cast<int>(structure.number("FIELD_DEC").value());
      fields.push_back(std::move(f));
    }
    structure.close();
  }
  bool made = table.create(path, fields);
  std::error_code ec;
  std::filesystem::remove(structurePath, ec);
  return made;
}

}  // namespace tavo3
