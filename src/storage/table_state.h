// The inside of a Table, shared by the files that keep it, one job each:
//   table.cpp           construction and what the table tells about itself
//   table_records.cpp   reads and stores of fields, write-back, append, sync
//   table_order.cpp     the keys, the index and the per-source group lists
//   table_walk.cpp      positioning, walks and filters, locating
//   table_recovery.cpp  open, close, pack, the check that the file is still
//                       ours and the rescue copy when it is not
//
// Nothing here ends the program: a failure is answered as a Failure value,
// and the public method the caller called returns it once the table is in a
// state the next call may meet.
//
// The position is an index into the order; order.size() is the blank end
// position, whose recno() is 0. The record buffer is the record's bytes in
// the in-memory image; `dirty` says it differs from the file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/text.h"
#include "storage/dbf.h"
#include "storage/field_groups.h"
#include "storage/file_io.h"
#include "storage/index.h"
#include "storage/record_vectors.h"
#include "storage/table.h"

namespace tavo3 {

struct Table::Impl {
  Impl(Table& t, std::function<Date()> d, io::FileSystem& f)
      : self(t), today(std::move(d)), fs(f) {}

  Table& self;
  std::function<Date()> today;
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
  TailJudge tailJudge;
  std::optional<UncountedTail> tail;  // found past the counted records at open
  OpeningSight sight;                 // for the next open alone
  bool sawAll = false;                // the last open's sight saw every record

  // --- failures (table.cpp) ------------------------------------------------

  Failure needOpen() const { return file ? Failure{} : Failure::database("database required"); }
  Failure needWritable() const {
    if (!file) return Failure::database("database required");
    return failed ? Failure::database(failText) : Failure{};
  }
  // A failed write: from now on the table writes nothing more.
  Failure check(const io::Status& st);
  static Failure undefined(std::string_view name) {
    return Failure::undefined("undefined identifier", upperAscii(name));
  }
  static Failure typeMismatch() { return Failure::misc("type mismatch"); }

  // --- fields (table_records.cpp) -------------------------------------------

  static int fieldIndexIn(const dbf::Layout& layout, std::string_view name) {
    const auto& fields = layout.fields;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (equalNoCase(fields[i].name, name)) return static_cast<int>(i);
    return -1;
  }
  int fieldIndex(std::string_view name) const {
    return file ? fieldIndexIn(file->layout(), name) : -1;
  }
  std::uint32_t current() const { return pos < order.size() ? order[pos].recno : 0; }
  std::string_view raw(int f) const {
    const auto& l = file->layout();
    return std::string_view(file->record(current()) + l.offsets[f], l.fields[f].width);
  }
  // Whether `f` is a field number of the open table; why not when it is not.
  // Apart, so that a read in a loop over many records makes no failure text.
  bool isFieldNumber(int f) const {
    return file && f >= 0 && f < static_cast<int>(file->layout().fields.size());
  }
  static Failure noFieldNumber(int f) { return undefined("field " + std::to_string(f)); }
  // The bytes of a store into field number `f` of type `type` ('N' takes
  // 'F' too); `out` null at the end position, where a store changes nothing.
  Failure storeTarget(int f, char type, char*& out);
  // The number of the field a store by name goes to; a closed or failed
  // table says so before the name is looked up.
  Failure storeField(std::string_view field, int& f) const;
  Failure writeBack();
  void touch() { dirty = true; }
  Failure appendBlank();
  Failure sync();

  // --- keys, index and groups (table_order.cpp) ------------------------------

  std::int32_t recordKey(std::uint32_t recno) const { return recordKey(*file, recno); }
  std::int32_t recordKey(const dbf::DbfFile& f, std::uint32_t recno) const {
    if (datum < 0) return 0;
    const auto& l = f.layout();
    if (l.fields[datum].width < 8) return 0;
    return dbf::dateKey(f.record(recno) + l.offsets[datum]);
  }
  void sizeKeyPass(const dbf::DbfFile& f);
  void keyPass(const dbf::DbfFile& f, std::uint32_t first, std::uint32_t end);
  void computeKeys();
  // The same pass while open() reads the records.
  struct KeyPassWhileReading final : dbf::RecordVisitor {
    explicit KeyPassWhileReading(Impl& impl) : m(impl) {}
    void begin(const dbf::DbfFile& f) override {
      m.sizeKeyPass(f);
      if (m.sight.begin) m.sight.begin(f.layout().fields);
    }
    void visit(const dbf::DbfFile& f, std::uint32_t first, std::uint32_t end) override {
      m.keyPass(f, first, end);
      if (m.sight.see && end > first)
        m.sight.see(
            std::string_view(f.record(first), std::size_t(end - first) * f.layout().recordLength));
    }
    Impl& m;
  };
  void findGroupFields();
  void findGroupFields(const dbf::Layout& layout);
  std::uint8_t recordGroup(std::uint32_t r) const { return recordGroup(*file, r); }
  std::uint8_t recordGroup(const dbf::DbfFile& f, std::uint32_t r) const;
  void regroup();
  bool scopeGroups(std::array<std::uint8_t, 2>& gs, int& count) const;
  Failure buildIndex(const std::string& named);
  Failure setIndex(const std::string& named);
  void saveIndex();

  // --- positioning (table_walk.cpp) ------------------------------------------

  bool visible(std::size_t p) {
    pos = p;
    if (file->record(order[p].recno)[0] == dbf::kDeleted) return false;
    return !filter || filter(self);
  }
  void prefetchRecord(std::uint32_t recno) const {
    const char* b = file->record(recno);
    __builtin_prefetch(b);
    __builtin_prefetch(b + file->layout().recordLength - 1);
  }
  std::size_t forwardFrom(std::size_t p);
  std::size_t backwardFrom(std::size_t p);
  void toEnd() {
    pos = order.size();
    atEof = true;
  }
  Failure goTop();
  Failure goBottom();
  Failure skip(int n);
  Failure goToPlace(std::size_t place);
  Failure locateDate(Date d);

  // --- life cycle (table_recovery.cpp) ---------------------------------------

  void reset();
  Failure checkStillTheFile();
  // A new file beside the table: the table as held (`asFound` false) or the
  // file as open() read it; its name, empty when none could be written.
  std::string rescue(bool asFound = false);
  Failure keepUncountedTail();
  Failure close();
  Failure open(const std::string& named);
  Failure openChecked(const std::string& named);
  Failure pack();
};

}  // namespace tavo3
