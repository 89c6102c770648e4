// Table: the work area. One dBASE III file with its date index, a record
// buffer, a filter and the position. Failures go to the error handlers of
// its environment; none is returned to the caller.
//
// Invariants kept here:
//  1. A changed record buffer is written back (and the index brought up to
//     date) before the position moves and before any other table command.
//  2. Before the program waits for a key, a changed record is in the file,
//     the header's record count is current and the data is synced.
//  3. Past the last visible record lies the blank end position: fields read
//     empty, stores and marks change nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/handlers.h"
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
  explicit Table(Environment env);
  // With another file seam (fault tests); `fs` must outlive the table.
  Table(Environment env, io::FileSystem& fs);
  ~Table();  // closes in good order
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Creates an empty table file with these fields (and leaves it open
  // without an index). false after the open-error path.
  bool create(const std::string& path, const std::vector<FieldDef>& fields);
  // Opens exclusively. false after the open-error path (the table stays
  // closed and every later operation that needs it says so). The owner
  // calls sync() before each key wait. An uncounted tail is dropped; unless
  // the judge takes it for the program's own interrupted append, the file
  // as found is first kept in a copy beside it (uncountedTail()), and when that
  // fails the table is not opened and the program ends with its line.
  bool open(const std::string& path);
  // Lets `sight` see the records the next open() reads, and only those.
  // After it, sawAllRecords() says whether that was every record as the
  // table holds them (not so when the file changed while it was read):
  // otherwise the owner makes a pass of its own.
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
  // Builds the index on the key field into `indexPath` and makes it the order.
  bool buildIndex(const std::string& indexPath);
  // Uses an existing index file; rebuilds it when it cannot be read or does
  // not fit the table.
  bool setIndex(const std::string& indexPath);
  void close();
  bool isOpen() const;
  // The last open failed because another process holds the table.
  bool heldElsewhere() const;

  const std::vector<FieldDef>& fields() const;

  void setFilter(Filter f);
  // A filter that selects at most the records of `scope`.
  void setFilter(Filter f, FilterScope scope);
  void clearFilter();
  // Keeps the records of an indexed table grouped by the value of the
  // numeric field `field` and the sign of the numeric field `signField`,
  // kept up to date with every change, for filters with a scope. Set before
  // open() it costs no extra pass over the table.
  void groupBy(std::string_view field, std::string_view signField);

  void goTop();
  void goBottom();
  void skip(int n = 1);
  bool eof() const;
  bool bof() const;
  // The current position in the order (the end position after the last
  // record), for coming back to a record a walk passed.
  std::size_t place() const;
  // The first visible record at or after `place` in the order, as a walk
  // forward stops on it (the filter decides there); the end position when
  // there is none. While the table is unchanged, the record of a place
  // taken with place() there.
  void goToPlace(std::size_t place);
  // A walk by places tells the table which one comes soon, so that its
  // record is read ahead; changes nothing.
  void willGoTo(std::size_t place) const;
  // Scans from the first visible record; found() tells the outcome.
  void locate(const std::function<bool(const Table&)>& condition);
  bool found() const;
  // The same as locating "DATUM = d", found through the index: the first
  // visible record in index order with that date.
  void locateDate(Date d);

  void appendBlank();
  // Reads of the current record; a field name the table lacks takes the
  // undefined-name path.
  Number number(std::string_view field) const;
  Date date(std::string_view field) const;
  std::string text(std::string_view field) const;
  bool hasField(std::string_view field) const;
  // Cheap reads for loops over many records: the field's number in
  // fields() (-1 when the table lacks it; names without regard to case)
  // and reads by that number. A number out of range takes the
  // undefined-name path.
  int fieldIndex(std::string_view field) const;
  Number numberAt(int field) const;
  Date dateAt(int field) const;
  std::string textAt(int field) const;
  // The same text without a copy: valid until the table moves or changes.
  std::string_view textViewAt(int field) const;
  void store(std::string_view field, double value);
  void store(std::string_view field, Date value);
  void store(std::string_view field, std::string_view value);

  void markDeleted();
  bool deleted() const;
  // Removes every marked record (whatever the filter), rebuilds the index and
  // goes to the first visible record.
  void pack();

  // Writes a changed record back now and syncs the file (the key-wait hook).
  void sync();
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
