// Table: the work area. One dBASE III file with its date index, a record
// buffer, a filter and the position. It never ends the program: every call
// that can fail answers a Failure (a read a Result), and the layer above
// decides what the user sees.
//
// Invariants kept here:
//  1. A changed record buffer is written back (and the index brought up to
//     date) before the position moves and before any other table command.
//  2. Before the program waits for a key, a changed record is in the file,
//     the header's record count is current and the data is synced.
//  3. Past the last visible record lies the blank end position: fields read
//     empty, stores and marks change nothing.
//  4. After a failed write the table writes nothing more; every later
//     command that would write answers that write's failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/failure.h"
#include "base/number.h"
#include "storage/dbf.h"

namespace tavo3 {

namespace io {
class FileSystem;
}

class Table;
using Filter = std::function<bool(const Table&)>;

// What open() found past the records the header counts: what an append cut
// short leaves (a record or the start of one, with or without its end mark).
struct UncountedTail {
  std::size_t bytes = 0;
  bool wholeRecord = false;
  std::string keptIn;  // the copy of the file as found; empty: dropped alone
};
// Whether such a tail is what this program's own append left when its run
// was killed between writing a record and counting it.
using TailJudge = std::function<bool(const UncountedTail&)>;

// What a filter lets through at most, when it can say so: records whose
// grouping field (Table::groupBy) equals value(), read at every positioning
// like the filter's own variables, and whose sign field has the given sign.
// The filter still decides on each of them; the scope only lets positioning
// pass over the other records without testing them.
struct FilterScope {
  enum class Sign { Any, NotNegative, Negative };
  std::function<double()> value;
  Sign sign = Sign::Any;
};

// Records as the next open() reads them, while they are still in the
// core's cache: for a pass of the owner's own over every record at start.
struct OpeningSight {
  // Before the records of each read, with the fields found.
  std::function<void(const std::vector<FieldDef>&)> begin;
  // Whole records in runs, from several threads at once, each record once.
  std::function<void(std::string_view)> see;
};

class Table {
 public:
  // `today` dates the header of every file the table writes.
  explicit Table(std::function<Date()> today);
  // With another file seam (fault tests); `fs` must outlive the table.
  Table(std::function<Date()> today, io::FileSystem& fs);
  ~Table();  // closes in good order; a failure then is dropped (close() first)
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Creates an empty table file with these fields and opens it (without an
  // index). Unopened "CREATE" when the file cannot be made, "USE" when it
  // cannot be opened then.
  Failure create(const std::string& path, const std::vector<FieldDef>& fields);
  // Opens exclusively; Unopened "USE" when the file cannot be opened (the
  // table stays closed; heldElsewhere() says whether another process holds
  // it). The owner calls sync() before each key wait. An uncounted tail is
  // dropped; unless the judge takes it for the program's own interrupted
  // append, the file as found is first kept in a copy beside it
  // (uncountedTail()), and when that fails the table is not opened and the
  // failure says so.
  Failure open(const std::string& path);
  // Lets `sight` see the records the next open() reads, and only those
  // (after an Unopened answer it stays for that open asked for again; to
  // give up, set an empty one). After it, sawAllRecords() says whether that
  // was every record as the table holds them (not so when the file changed
  // while it was read): otherwise the owner makes a pass of its own.
  void seeWhileOpening(OpeningSight sight);
  bool sawAllRecords() const;
  // The judge of later opens; none: only the start of a record, never a
  // whole one, is taken for an interrupted append.
  void judgeUncountedTail(TailJudge judge);
  // The tail the last open found and dropped; none when there was none.
  const std::optional<UncountedTail>& uncountedTail() const;
  // The date field the index orders by (DATUM unless set before the index
  // is built or set).
  void setIndexKey(std::string_view field);
  // Builds the index on the key field into `indexPath`, makes it the order
  // and goes to the first visible record. Unopened "INDEX" when the file
  // cannot be written: the order is the index's all the same, and asking
  // again writes it anew.
  Failure buildIndex(const std::string& indexPath);
  // Uses an existing index file; builds it as buildIndex() does when it
  // cannot be read or does not fit the table.
  Failure setIndex(const std::string& indexPath);
  Failure close();
  bool isOpen() const;
  // The last open failed because another process holds the table.
  bool heldElsewhere() const;

  const std::vector<FieldDef>& fields() const;

  // A changed record is written back first, so these can fail.
  Failure setFilter(Filter f);
  // A filter that selects at most the records of `scope`.
  Failure setFilter(Filter f, FilterScope scope);
  Failure clearFilter();
  // Keeps the records of an indexed table grouped by the value of the
  // numeric field `field` and the sign of the numeric field `signField`,
  // kept up to date with every change, for filters with a scope. Set before
  // open() it costs no extra pass over the table.
  Failure groupBy(std::string_view field, std::string_view signField);

  Failure goTop();
  Failure goBottom();
  Failure skip(int n = 1);
  bool eof() const;
  bool bof() const;
  // The current position in the order (the end position after the last
  // record), for coming back to a record a walk passed.
  std::size_t place() const;
  // The first visible record at or after `place` in the order, as a walk
  // forward stops on it (the filter decides there); the end position when
  // there is none. While the table is unchanged, the record of a place
  // taken with place() there.
  Failure goToPlace(std::size_t place);
  // A walk by places tells the table which one comes soon, so that its
  // record is read ahead; changes nothing.
  void willGoTo(std::size_t place) const;
  // Scans from the first visible record; found() tells the outcome.
  Failure locate(const std::function<bool(const Table&)>& condition);
  bool found() const;
  // The same as locating "DATUM = d", found through the index: the first
  // visible record in index order with that date.
  Failure locateDate(Date d);

  Failure appendBlank();
  // Reads of the current record; a field name the table lacks is an
  // undefined name, a field of another type a type mismatch.
  Result<Number> number(std::string_view field) const;
  Result<Date> date(std::string_view field) const;
  Result<std::string> text(std::string_view field) const;
  bool hasField(std::string_view field) const;
  // Cheap reads for loops over many records: the field's number in
  // fields() (-1 when the table lacks it; names without regard to case)
  // and reads by that number. A number out of range is an undefined name.
  int fieldIndex(std::string_view field) const;
  Result<Number> numberAt(int field) const;
  Result<Date> dateAt(int field) const;
  Result<std::string> textAt(int field) const;
  // The same text without a copy: valid until the table moves or changes.
  Result<std::string_view> textViewAt(int field) const;
  Failure store(std::string_view field, double value);
  Failure store(std::string_view field, Date value);
  Failure store(std::string_view field, std::string_view value);
  // The same by the field's number in fields().
  Failure storeAt(int field, double value);
  Failure storeAt(int field, Date value);
  Failure storeAt(int field, std::string_view value);

  Failure markDeleted();
  bool deleted() const;
  // Removes every marked record (whatever the filter), rebuilds the index and
  // goes to the first visible record.
  Failure pack();

  // Writes a changed record back now and syncs the file (the key-wait hook).
  Failure sync();
  // Lets readers beside the program (the checker, the exports) read the
  // file, once it and the files written with it are synced; and shuts them
  // out again, waiting for those reading now, before anything changes.
  // Opening the table shuts them out.
  void openToReaders();
  void closeToReaders();

  // The bytes of record `recno` (deletion flag first) as they stand in
  // memory, stores not yet written back included; empty when closed or out
  // of range. Valid until the next table command. For the change journal.
  std::string_view recordBytes(std::uint32_t recno) const;
  // All records' bytes in record order, in as few pieces as they lie
  // together in memory (the records read at open are one piece), so a pass
  // over the whole table needs no call per record.
  void forEachRecordRun(const std::function<void(std::string_view)>& visit) const;

  std::uint32_t recno() const;  // 0 at the blank end position
  std::uint32_t recCount() const;
  bool indexed() const;             // an index controls the order
  const std::string& path() const;  // of the open table (empty when closed)

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavo3
