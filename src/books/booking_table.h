// The booking table EA.DBF as the program and the generator work on it: the
// storage table beneath, its booking layout checked once when it is opened,
// and the one place where a failure the table answers goes to the run's
// error handlers (which write the error line and end the program, or ask
// whether to try a file again). Beside it the seven fields and the creation
// of EA.DBF through the structure file TEMP.DBF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/handlers.h"
#include "base/number.h"
#include "books/booking.h"
#include "storage/table.h"

namespace tavo3 {

namespace io {
class FileSystem;
}

const std::vector<FieldDef>& bookingFields();  // DATUM, QUELLE, TEXT, BRUTTO, NETTO, BMWST, MWST

// The calls of the storage table, each failure handed to the handlers of
// `env`: a file that cannot be opened, created or indexed goes to the
// open-error dialog (asked again while it says so; false when it gives up),
// any other failure ends the program with its error line, once the table
// is in a state its destructor may close. The other programs' tables
// (TEMP.DBF, the tests' own) are opened through it too: the layout then
// only finds fewer of its fields.
class BookingTable {
 public:
  using Filter = std::function<bool(const BookingTable&)>;

  explicit BookingTable(Environment env);
  // With another file seam (fault tests); `fs` must outlive the table.
  BookingTable(Environment env, io::FileSystem& fs);
  ~BookingTable();  // closes in good order; a failure still shows its line
  BookingTable(const BookingTable&) = delete;
  BookingTable& operator=(const BookingTable&) = delete;

  // The storage table beneath, for readers of whole records (the journal,
  // the digest); implicit, as they take a table and read only its bytes.
  const Table& stored() const { return table_; }
  operator const Table&() const { return table_; }  // NOLINT(google-explicit-constructor)

  // Where the booking fields stand, found when the table was opened (none
  // while it is closed). A field the table lacks is named in the error line
  // of its first use, not before: the screens before that use go on.
  const BookingLayout& layout() const { return layout_; }

  bool create(const std::string& path, const std::vector<FieldDef>& fields);
  bool open(const std::string& path);
  void judgeUncountedTail(TailJudge judge) { table_.judgeUncountedTail(std::move(judge)); }
  // The records the next open() reads, seen as they are read (the open's
  // own questions again included); see Table::seeWhileOpening.
  void seeWhileOpening(OpeningSight sight) { table_.seeWhileOpening(std::move(sight)); }
  bool sawAllRecords() const { return table_.sawAllRecords(); }
  const std::optional<UncountedTail>& uncountedTail() const { return table_.uncountedTail(); }
  void setIndexKey(std::string_view field) { table_.setIndexKey(field); }
  bool buildIndex(const std::string& indexPath);
  bool setIndex(const std::string& indexPath);
  void close();
  bool isOpen() const { return table_.isOpen(); }
  bool heldElsewhere() const { return table_.heldElsewhere(); }
  const std::vector<FieldDef>& fields() const { return table_.fields(); }

  void setFilter(Filter f);
  void setFilter(Filter f, FilterScope scope);
  void clearFilter() { report(table_.clearFilter()); }
  void groupBy(std::string_view field, std::string_view signField) {
    report(table_.groupBy(field, signField));
  }

  void goTop() { report(table_.goTop()); }
  void goBottom() { report(table_.goBottom()); }
  void skip(int n = 1) { report(table_.skip(n)); }
  bool eof() const { return table_.eof(); }
  bool bof() const { return table_.bof(); }
  std::size_t place() const { return table_.place(); }
  void goToPlace(std::size_t place) { report(table_.goToPlace(place)); }
  void willGoTo(std::size_t place) const { table_.willGoTo(place); }
  void locate(const Filter& condition);
  bool found() const { return table_.found(); }
  void locateDate(Date d) { report(table_.locateDate(d)); }

  void appendBlank() { report(table_.appendBlank()); }
  // Reads by name, and the cheap reads by field number (fieldIndex()) for
  // loops over many records.
  Number number(std::string_view field) const { return take(table_.number(field)); }
  Date date(std::string_view field) const { return take(table_.date(field)); }
  std::string text(std::string_view field) const { return take(table_.text(field)); }
  bool hasField(std::string_view field) const { return table_.hasField(field); }
  int fieldIndex(std::string_view field) const { return table_.fieldIndex(field); }
  Number numberAt(int field) const { return take(table_.numberAt(field)); }
  Date dateAt(int field) const { return take(table_.dateAt(field)); }
  std::string textAt(int field) const { return take(table_.textAt(field)); }
  std::string_view textViewAt(int field) const { return take(table_.textViewAt(field)); }
  // Reads and stores of a booking field at the place the layout found; a
  // field the table lacks is an undefined name under its own name.
  Number number(BookingField f) const;
  Date date(BookingField f) const;
  std::string text(BookingField f) const;
  void store(BookingField f, double value);
  void store(BookingField f, Date value);
  void store(BookingField f, std::string_view value);
  // The field's number, or the undefined-name path now (for callers that
  // must fail before they begin; answered -1 should the handler return).
  int require(BookingField f) const;
  void store(std::string_view field, double value) { report(table_.store(field, value)); }
  void store(std::string_view field, Date value) { report(table_.store(field, value)); }
  void store(std::string_view field, std::string_view value) { report(table_.store(field, value)); }

  void markDeleted() { report(table_.markDeleted()); }
  bool deleted() const { return table_.deleted(); }
  void pack() { report(table_.pack()); }
  void sync() { report(table_.sync()); }
  void openToReaders() { table_.openToReaders(); }
  void closeToReaders() { table_.closeToReaders(); }

  std::string_view recordBytes(std::uint32_t recno) const { return table_.recordBytes(recno); }
  void forEachRecordRun(const std::function<void(std::string_view)>& visit) const {
    table_.forEachRecordRun(visit);
  }
  std::uint32_t recno() const { return table_.recno(); }
  std::uint32_t recCount() const { return table_.recCount(); }
  bool indexed() const { return table_.indexed(); }
  const std::string& path() const { return table_.path(); }

 private:
  // The error line of a failure and the end of the program; nothing for
  // success.
  void report(const Failure& f) const {
    if (!f.ok()) env_.handlers().endWith(env_.where(), f);
  }
  template <class T>
  T take(Result<T> r) const {
    if (!r.ok()) report(r.failure());
    return std::move(*r);
  }
  // After an open or index command: the open-error dialog while the file
  // cannot be had (`retry` asks the storage table again for the command
  // that failed), then the rest; the layout follows what is open.
  bool settle(Failure f, const std::function<Failure(const Failure&)>& retry);
  void opened();

  Environment env_;
  Table table_;
  BookingLayout layout_;
};

// The file in `dir` named `name`, or else the first whose name equals it
// without regard to case; nullopt when there is none.
std::optional<std::filesystem::path> findNoCase(const std::filesystem::path& dir,
                                                std::string_view name);
// The same in the current directory: the file's name, or `name` itself when
// there is none.
std::string findFileNoCase(const std::string& name);

// Creates EA.DBF through TEMP.DBF (erased afterwards); the table is left
// open. false after the open-error path.
bool createBookingTable(const Environment& env, BookingTable& table, const std::string& path);

}  // namespace tavo3
