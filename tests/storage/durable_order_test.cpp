// What a power loss may leave: the order in which the table's bytes are
// made durable, seen through the file seam. A new record and its end mark
// reach the device before the header counts the record, and a rescue copy
// and the directory entry naming it reach it before the error line names
// the copy.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/file_io.h"
#include "storage/table.h"
#include "support/table_context.h"
#include "support/temp_dir.h"

namespace tavo3::test {
namespace {

// Every write, sync and directory sync in the order they happen.
struct Event {
  enum Kind { Write, Sync, DirectorySync, Truncate } kind;
  std::string path;
  // Depends on the kind: a Write holds the place of its first byte, a Truncate the new size, and
  // both kinds of sync leave it 0.
  std::uint64_t offset = 0;
  std::string bytes;
};

// Passes its calls on to the real file system and notes the ones that matter for durability. An
// event is put down before the real call runs, so it proves the attempt and its place in the
// order, not its success. Renames and removals leave no event.
class RecordingFileSystem : public io::FileSystem {
 public:
  std::vector<Event> events;
  // Makes syncDirectory fail with EIO without reaching the real one. The event is still recorded,
  // so a test sees that the sync was tried.
  bool failDirectorySync = false;

  std::unique_ptr<io::File> open(const std::string& path, io::OpenMode mode,
                                 io::Status& st) override {
    auto f = real().open(path, mode, st);
    // On failure the caller gets null, and st holds what the real open put there. The wrapper
    // keeps a reference to this object, so the file system must outlive the files it hands out;
    // the tests declare it before the table.
    return f ? std::make_unique<File>(std::move(f), path, *this) : nullptr;
  }
  io::Status rename(const std::string& from, const std::string& to) override {
    return real().rename(from, to);
  }
  io::Status remove(const std::string& path) override { return real().remove(path); }
  bool exists(const std::string& path) override { return real().exists(path); }
  bool idOf(const std::string& path, io::FileId& out) override { return real().idOf(path, out); }
  std::string resolve(const std::string& path) override { return real().resolve(path); }
  std::unique_ptr<io::File> createTemporary(const std::string& target, std::string& name,
                                            io::Status& st) override {
    auto f = real().createTemporary(target, name, st);
    // Events carry the temporary name that the real call filled in. A later rename does not
    // relabel them, so a test that filters by the final name does not see these writes.
    return f ? std::make_unique<File>(std::move(f), name, *this) : nullptr;
  }
  void removeStaleTemporaries(const std::string& dir, std::uint64_t maxSize) override {
    real().removeStaleTemporaries(dir, maxSize);
  }
  io::Status syncDirectory(const std::string& path) override {
    events.push_back({Event::DirectorySync, path, 0, {}});
    if (failDirectorySync) return io::Status::failure(EIO, "sync");
    return real().syncDirectory(path);
  }

 private:
  static io::FileSystem& real() { return io::realFileSystem(); }

  class File : public io::File {
   public:
    File(std::unique_ptr<io::File> inner, std::string path, RecordingFileSystem& fs)
        : inner_(std::move(inner)), path_(std::move(path)), fs_(fs) {}
    std::uint64_t size() override { return inner_->size(); }
    io::FileId id() override { return inner_->id(); }
    io::Status readAll(std::vector<char>& out) override { return inner_->readAll(out); }
    io::Status readAt(void* data, std::size_t n, std::uint64_t offset, std::size_t& got) override {
      return inner_->readAt(data, n, offset, got);
    }
    io::Status writeAt(const void* data, std::size_t n, std::uint64_t offset) override {
      // The bytes are copied because the caller may reuse its buffer long before the test looks at
      // the event.
      fs_.events.push_back(
          {Event::Write, path_, offset, std::string(static_cast<const char*>(data), n)});
      return inner_->writeAt(data, n, offset);
    }
    io::Status truncate(std::uint64_t size) override {
      fs_.events.push_back({Event::Truncate, path_, size, {}});
      return inner_->truncate(size);
    }
    io::Status sync() override {
      fs_.events.push_back({Event::Sync, path_, 0, {}});
      return inner_->sync();
    }
    io::Status lockExclusive() override { return inner_->lockExclusive(); }

   private:
    std::unique_ptr<io::File> inner_;
    std::string path_;
    RecordingFileSystem& fs_;
  };
};

const std::vector<FieldDef> kFields = {{"TEXT", 'C', 10, 0}, {"DATUM", 'D', 8, 0}};
// The header is 32 + 64 + 2 = 98 bytes, 32 for each of the two fields. A record is 19: one byte
// for the deletion flag, then the 10 and 8 of the fields. Both must be changed along with kFields.
constexpr std::uint64_t kHeader = 32 + 2 * 32 + 2, kRecord = 1 + 10 + 8;

// The record count stands in bytes 4 to 7, lowest byte first, so the loop runs from the highest
// down: 2, 0, 0, 0 gives 2. The caller must have checked that the write holds at least 8 bytes.
std::uint32_t countIn(const Event& header) {
  std::uint32_t v = 0;
  for (int i = 7; i >= 4; --i)
    v = v * 256 + static_cast<unsigned char>(header.bytes[static_cast<std::size_t>(i)]);
  return v;
}

// For each header write that counts more records than before: the last
// write of the newly counted record and of its end mark came before a sync
// that came before the header write.
void expectRecordsDurableBeforeTheirCount(const std::vector<Event>& events) {
  std::uint32_t counted = 0;
  int headers = 0;
  for (std::size_t h = 0; h < events.size(); ++h) {
    const Event& e = events[h];
    // A header write is known by its offset 0 and by being long enough to hold the count.
    if (e.kind != Event::Write || e.path != "EA.DBF" || e.offset != 0 || e.bytes.size() < 8)
      continue;
    const std::uint32_t count = countIn(e);
    // A header that repeats the count, or the one for the empty table with 0, promises no new
    // record and has nothing to prove.
    if (count <= counted) continue;
    ++headers;
    // With a count of 2 this is 98 + 2 * 19 = 136, the byte right after the second record.
    const std::uint64_t end = kHeader + count * kRecord;  // where the end mark stands
    long lastWrite = -1, syncAfter = -1;
    for (std::size_t i = 0; i < h; ++i) {
      const Event& w = events[i];
      if (w.path != "EA.DBF") continue;
      // True for a write that touches any byte of the record or its end mark. For a count of 2
      // these are bytes 117 to 136. A write of the bare header ends at 98 and so does not touch
      // record 1, which starts there.
      if (w.kind == Event::Write && w.offset < end + 1 && w.offset + w.bytes.size() > end - kRecord)
        lastWrite = static_cast<long>(i);
      // Only a sync after the latest matching write counts. If another such write follows,
      // lastWrite moves past syncAfter, and the check below fails unless a further sync comes.
      if (w.kind == Event::Sync && static_cast<long>(i) > lastWrite)
        syncAfter = static_cast<long>(i);
    }
    EXPECT_GE(lastWrite, 0) << "record " << count << " never written before its count";
    EXPECT_GT(syncAfter, lastWrite)
        << "header counts record " << count << " before the record is synced";
    counted = count;
  }
  // Without this the check would pass on a recording in which no header write was recognised at
  // all.
  EXPECT_GT(headers, 0) << "no header write counted a new record";
}

TEST(DurableOrder, ANewRecordIsOnTheDeviceBeforeTheHeaderCountsIt) {
  TempDir dir;
  // Both ways the count is written: at the key-wait sync and at close.
  for (const bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "close" : "sync");
    RecordingFileSystem files;
    {
      Table table(testClock(), files);
      ASSERT_TRUE(table.create("EA.DBF", kFields).ok());
      for (const char* text : {"ONE", "TWO"}) {
        must(table.appendBlank());
        must(table.store("TEXT", std::string_view(text)));
        // A sync after each record makes the count grow in steps; in the other round the test
        // leaves the count to close.
        if (!byClose) must(table.sync());
      }
      must(table.close());
    }
    expectRecordsDurableBeforeTheirCount(files.events);
    // Opened without the recording file system, so this reads back what really stands in the file
    // and adds no events.
    Table again(testClock());
    ASSERT_TRUE(again.open("EA.DBF").ok());
    EXPECT_EQ(again.recCount(), 2u);
  }
}

TEST(DurableOrder, TheRescueCopyAndItsDirectoryAreOnTheDeviceBeforeItIsNamed) {
  for (const bool directorySyncFails : {false, true}) {
    SCOPED_TRACE(directorySyncFails ? "directory sync fails" : "all goes well");
    TempDir dir;
    RecordingFileSystem files;
    files.failDirectorySync = directorySyncFails;
    const std::string copy = "EA-GERETTET-" + testToday().stored() + ".DBF";
    Table table(testClock(), files);
    ASSERT_TRUE(table.create("EA.DBF", kFields).ok());
    must(table.appendBlank());
    must(table.store("TEXT", std::string_view("KEPT")));
    // The record is synced while the file still has its name, so the failure further down can only
    // come from the removal.
    must(table.sync());
    std::filesystem::remove("EA.DBF");
    // Drops the events of the normal writes, so that the indexes below belong to the rescue alone.
    files.events.clear();
    const Failure lost = table.sync();
    ASSERT_FALSE(lost.ok()) << "the removed table went unnoticed";
    EXPECT_EQ(lost.kind, Failure::Kind::Database);
    const std::string& line = lost.info;
    if (directorySyncFails) {
      // Not durable, so not named as saved; and no copy is left to be
      // taken for one.
      EXPECT_NE(line.find("Tabelle nicht gesichert"), std::string::npos) << line;
      EXPECT_FALSE(std::filesystem::exists(copy));
      continue;
    }
    EXPECT_NE(line.find("Tabelle gesichert als " + copy), std::string::npos) << line;
    // Each holds the place of the last event of its kind, or -1 if there was none. As the checks
    // are strict and chained, a missing step fails like one in the wrong order.
    long lastWrite = -1, fileSync = -1, directorySync = -1;
    for (std::size_t i = 0; i < files.events.size(); ++i) {
      const Event& e = files.events[i];
      // The directory sync is recorded under the path of the file whose entry it secures, so one
      // filter finds all three kinds. Writes under any other name would not count.
      if (e.path != copy) continue;
      const long at = static_cast<long>(i);
      if (e.kind == Event::Write) lastWrite = at;
      if (e.kind == Event::Sync) fileSync = at;
      if (e.kind == Event::DirectorySync) directorySync = at;
    }
    EXPECT_GE(lastWrite, 0);
    EXPECT_GT(fileSync, lastWrite) << "the copy's bytes are synced after they are written";
    EXPECT_GT(directorySync, fileSync) << "the copy's directory entry is synced";
    must(table.close());
  }
}

// A record past the header's count that no journal vouches for is kept: the
// copy of the file as found, and the directory entry naming it, reach the
// device before the table is cut; without them nothing is cut.
TEST(DurableOrder, AKeptTailIsOnTheDeviceBeforeTheTableIsCut) {
  for (const bool directorySyncFails : {false, true}) {
    SCOPED_TRACE(directorySyncFails ? "directory sync fails" : "all goes well");
    TempDir dir;
    const std::string copy = "EA-GERETTET-" + testToday().stored() + ".DBF";
    {
      Table table(testClock());
      ASSERT_TRUE(table.create("EA.DBF", kFields).ok());
      for (const char* text : {"ONE", "TWO"}) {
        must(table.appendBlank());
        must(table.store("TEXT", std::string_view(text)));
      }
    }
    std::string found = readFile("EA.DBF");
    // Byte 4 is the lowest byte of the count. Setting it from 2 to 1 leaves the record TWO in the
    // file, but past what the header admits.
    found[4] = 1;  // the header undercounts by one
    writeFile("EA.DBF", found);
    RecordingFileSystem files;
    files.failDirectorySync = directorySyncFails;
    Table table(testClock(), files);
    if (directorySyncFails) {
      const Failure f = table.open("EA.DBF");
      EXPECT_EQ(f.kind, Failure::Kind::Database) << "opened without keeping the record";
      // The escape ends after 84 because the h that follows is no hex digit.
      EXPECT_NE(f.info.find("EA.DBF: nicht gez\x84hlte Daten nicht gesichert"), std::string::npos)
          << f.info;
      EXPECT_FALSE(table.isOpen());
      // A refused open must leave the table byte for byte as it was, or the uncounted record could
      // be lost with no copy of it.
      EXPECT_EQ(readFile("EA.DBF"), found);
      EXPECT_FALSE(std::filesystem::exists(copy));
      continue;
    }
    ASSERT_TRUE(table.open("EA.DBF").ok());
    EXPECT_EQ(table.recCount(), 1u);
    long copySynced = -1, directorySynced = -1, firstCut = -1;
    for (std::size_t i = 0; i < files.events.size(); ++i) {
      const Event& e = files.events[i];
      const long at = static_cast<long>(i);
      if (e.path == copy && e.kind == Event::Sync) copySynced = at;
      if (e.path == copy && e.kind == Event::DirectorySync) directorySynced = at;
      // Any write to the table counts as the cut, not just a truncate, since an overwrite could
      // destroy the tail as well. Only the first one matters, so later ones are passed over.
      if (e.path == "EA.DBF" && (e.kind == Event::Write || e.kind == Event::Truncate) &&
          firstCut < 0)
        firstCut = at;
    }
    EXPECT_GE(copySynced, 0);
    EXPECT_GT(directorySynced, copySynced);
    EXPECT_GT(firstCut, directorySynced) << "the table is cut before its copy is durable";
    // 98 + 19 + 1 = 118 bytes: the header, the one counted record and the end mark.
    EXPECT_EQ(readFile("EA.DBF").size(), kHeader + kRecord + 1);
    // The copy must be usable as a table: it opens with both records, and its last one is the
    // record that was cut from the original.
    Table kept(testClock());
    ASSERT_TRUE(kept.open(copy).ok());
    must(kept.goBottom());
    EXPECT_EQ(kept.recCount(), 2u);
    EXPECT_EQ(must(kept.text("TEXT")).substr(0, 3), "TWO");
  }
}

}  // namespace
}  // namespace tavo3::test
