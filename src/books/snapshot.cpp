// Reading the books for a companion. EA.DBF is opened read-only; the
// companion holds the change lock meanwhile (io::openForReading).
#include "books/snapshot.h"

#include <cerrno>

#include "books/booking_table.h"
#include "storage/file_io.h"
#include "storage/index.h"

namespace tavo3 {

namespace {

// DAT.MEM is only read here: a file that cannot be opened is passed over
// (the load says so); nothing else of the handlers can be reached.
class ReadingHandlers : public ErrorHandlers {
 public:
  void undefError(const Where& w, std::string_view i, std::string_view n) override {
    throw ProgramEnd{2, errorLine(w, i, n)};
  }
  void miscError(const Where& w, std::string_view i) override { fail(w, i); }
  // A true answer would send loadSystemData() round its loop to open the same file again; false
  // ends it after one try, with load.read false and the data untouched.
  bool openError(const Where&, std::string_view, std::string_view) override { return false; }
  void dbError(const Where& w, std::string_view i) override { fail(w, i); }
  // No return is needed although the method answers a bool: fail() is [[noreturn]], so control
  // cannot reach the end.
  bool printError(const Where& w) override { fail(w, "printer"); }

 private:
  [[noreturn]] static void fail(const Where& w, std::string_view what) {
    throw ProgramEnd{2, errorLine(w, what)};
  }
};

}  // namespace

std::optional<TableSnapshot> TableSnapshot::read(const std::filesystem::path& dir,
                                                 SnapshotFault& fault) {
  std::error_code ec;
  // The error-code overload answers false instead of throwing, so a plain file or a path that
  // cannot be examined also ends as NoDirectory.
  if (!std::filesystem::is_directory(dir, ec)) {
    fault = SnapshotFault{SnapshotFault::NoDirectory};
    return std::nullopt;
  }
  auto path = findNoCase(dir, "EA.DBF");
  if (!path) {
    fault = SnapshotFault{SnapshotFault::NoTable};
    return std::nullopt;
  }
  TableSnapshot s;
  s.path_ = *path;
  {
    io::Status st;
    auto f = io::realFileSystem().open(path->string(), io::OpenMode::Read, st);
    // From here st speaks for the reading; without a file it keeps what open() left, so err below
    // belongs to the step that failed.
    if (f) st = f->readAll(s.image_);
    if (!f || !st.ok()) {
      fault = SnapshotFault{SnapshotFault::Unreadable, st.err};
      return std::nullopt;
    }
  }
  // Taken before the image is cut down, so bytes behind the records still count.
  s.fileBytes_ = s.image_.size();
  dbf::HeaderFault headerFault{};
  auto layout = dbf::parseHeader(s.image_.data(), s.image_.size(), headerFault);
  if (!layout) {
    fault = SnapshotFault{SnapshotFault::Damaged, 0, headerFault};
    return std::nullopt;
  }
  // With a header of 257 bytes, records of 67 and a count of 3, the image is cut to 257 + 3 * 67 =
  // 458 bytes, and record(3) starts at 257 + 2 * 67 = 391.
  s.headerLength_ = layout->headerLength;
  s.recordLength_ = layout->recordLength;
  s.count_ = layout->count;
  s.fields_ = layout->fields;
  s.layout_ = BookingLayout(s.fields_);
  // Whatever stands after the records (the end mark) is no part of them.
  s.image_.resize(s.headerLength_ + std::size_t(s.count_) * s.recordLength_);
  return s;
}

void TableSnapshot::read(std::uint32_t recno, StoredBooking& into) const {
  layout_.read(record(recno), recno, into);
}

std::vector<std::uint32_t> TableSnapshot::dateOrder(const std::filesystem::path& dir) const {
  const int dateAt = layout_.offset(BookingField::Date);
  std::vector<std::int32_t> keys(count_);
  // Keys count from 0 and records from 1: keys[0] is the date of record 1.
  for (std::uint32_t r = 0; r < count_; ++r)
    keys[r] = dbf::dateKey(record(r + 1) + dateAt);
  DateIndex index;
  const auto indexPath = findNoCase(dir, "EADAT.NTX");
  // The same keys serve both ways: load() gets them along with the file, and when there is no file
  // or load() answers false, the order is built from them alone.
  if (!indexPath || !index.load(io::realFileSystem(), indexPath->string(), keys, recordLength_))
    index.rebuild(keys);
  keys = {};
  std::vector<std::uint32_t> order;
  order.reserve(index.size());
  for (const auto& e : index.entries())
    order.push_back(e.recno);
  return order;
}

SystemDataSnapshot readSystemData(const std::filesystem::path& dir) {
  SystemDataSnapshot s;
  s.path = findNoCase(dir, "DAT.MEM");
  if (!s.path) return s;
  ReadingHandlers handlers;
  const Where where{"DATMEM", 0};
  // The lambdas hold references to the two locals above, so env must not outlive this call. The
  // load asks only for handlers and place, so an empty date does as today.
  const Environment env{[&]() -> ErrorHandlers& { return handlers; },
                        [&]() -> const Where& { return where; }, [] { return Date(); }};
  s.load = loadSystemData(env, s.data, s.path->string());
  return s;
}

}  // namespace tavo3
