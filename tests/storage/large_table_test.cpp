// A table large enough that its passes at open (reading the file with the
// keys and groups, sorting the index, checking an index file, making the
// groups' lists) are split into pieces worked on at once: what they make
// must be what one pass over the records' bytes makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "storage/dbf.h"
#include "storage/file_io.h"
#include "storage/table.h"
#include "support/table_context.h"

namespace tavo3::test {
namespace {

// Above twice the smallest piece of every pass.
constexpr std::uint32_t kRecords = 300'000;

const std::vector<FieldDef>& fields() {
  static const std::vector<FieldDef> f{
      {"DATUM", 'D', 8, 0}, {"QUELLE", 'N', 1, 0}, {"TEXT", 'C', 3, 0}, {"BRUTTO", 'N', 7, 2}};
  return f;
}

struct Row {
  std::int32_t key;  // yyyymmdd
  int source;
  bool negative, deleted;
};

std::uint64_t inodeOf(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 ? st.st_ino : 0;
}

// The index file's checksum as docs/index-format.md defines it, for
// damaged entries that still carry a matching one.
std::uint64_t indexChecksum(const std::string& body) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i + 8 <= body.size(); i += 8) {
    std::uint64_t w = 0;
    for (int b = 7; b >= 0; --b)
      w = (w << 8) | static_cast<unsigned char>(body[i + b]);
    h ^= w;
    h *= 0x100000001b3ULL;
    h ^= h >> 29;
  }
  return h;
}

class LargeTableTest : public TableFixture {
 protected:
  void SetUp() override {
    std::mt19937 rng(20261224);
    rows.resize(kRecords);
    std::string bytes = *dbf::makeHeader(fields(), today, kRecords);
    bytes.reserve(bytes.size() + std::size_t(kRecords) * 20 + 1);
    for (Row& r : rows) {
      // Few days, so equal keys are common and their order matters; most
      // records in source 0, so the other sources' lie far apart.
      const int day = static_cast<int>(rng() % 40);
      r.key = 19980101 + (day / 28) * 100 + day % 28;
      r.source = rng() % 10 < 7 ? 0 : static_cast<int>(rng() % 9) + 1;
      r.negative = rng() % 3 == 0;
      r.deleted = rng() % 50 == 0;
      char record[21];
      std::snprintf(record, sizeof record, "%c%08d%1dABC%7.2f", r.deleted ? '*' : ' ', r.key,
                    r.source, r.negative ? -12.5 : 7.25);
      bytes.append(record, 20);
    }
    bytes.push_back(dbf::kEndMark);
    writeFile("EA.DBF", bytes);
    must(table.groupBy("QUELLE", "BRUTTO"));
  }

  // The record numbers in index order as one sort of the rows gives them
  // (a rebuilt index: equal keys in record order), deleted ones left out,
  // and only those `keep` lets through.
  template <class Keep>
  std::vector<std::uint32_t> expected(Keep keep) const {
    std::vector<std::uint32_t> order(kRecords);
    for (std::uint32_t i = 0; i < kRecords; ++i)
      order[i] = i + 1;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return rows[a - 1].key < rows[b - 1].key;
    });
    std::vector<std::uint32_t> out;
    for (std::uint32_t r : order)
      if (!rows[r - 1].deleted && keep(rows[r - 1])) out.push_back(r);
    return out;
  }
  std::vector<std::uint32_t> walk() {
    std::vector<std::uint32_t> out;
    for (must(table.goTop()); !table.eof(); must(table.skip()))
      out.push_back(table.recno());
    return out;
  }
  // Source 3's expenses, the way a folder asks for them.
  void scopeToSourceThreeExpenses() {
    const int quelle = table.fieldIndex("QUELLE"), brutto = table.fieldIndex("BRUTTO");
    must(table.setFilter(
        [quelle, brutto](const Table& t) {
          return must(t.numberAt(quelle)).value() == 3 && must(t.numberAt(brutto)).value() < 0;
        },
        FilterScope{[] { return 3.0; }, FilterScope::Sign::Negative}));
  }
  void expectOrderAndScope() {
    must(table.clearFilter());
    EXPECT_EQ(walk(), expected([](const Row&) { return true; }));
    scopeToSourceThreeExpenses();
    EXPECT_EQ(walk(), expected([](const Row& r) { return r.source == 3 && r.negative; }));
    must(table.clearFilter());
  }

  std::vector<Row> rows;
};

TEST_F(LargeTableTest, BuiltAndLoadedIndexGiveTheOrderAndGroupsOfOneSortOfTheRecords) {
  ASSERT_TRUE(table.open("EA.DBF").ok());
  ASSERT_TRUE(table.buildIndex("EADAT.NTX").ok());
  expectOrderAndScope();
  must(table.close());

  // The second start takes the index file as it is (the same file, not a
  // rebuilt one), with the keys and groups made while the records are read.
  const std::uint64_t written = inodeOf("EADAT.NTX");
  ASSERT_TRUE(table.open("EA.DBF").ok());
  ASSERT_TRUE(table.setIndex("EADAT.NTX").ok());
  EXPECT_EQ(inodeOf("EADAT.NTX"), written);
  expectOrderAndScope();

  // A booking after the start lands in its place (the vectors have room).
  must(table.appendBlank());
  must(table.store("DATUM", *Date::fromYmd(1998, 1, 5)));
  must(table.store("QUELLE", 3.0));
  must(table.store("BRUTTO", -1.0));
  must(table.sync());
  rows.push_back(Row{19980105, 3, true, false});
  scopeToSourceThreeExpenses();
  std::vector<std::uint32_t> want;
  for (std::uint32_t r : expected([](const Row& x) { return x.source == 3 && x.negative; }))
    if (rows[r - 1].key <= 19980105) want.push_back(r);
  // The new record stands after all of its day, before the next day's.
  want.push_back(kRecords + 1);
  std::vector<std::uint32_t> got;
  for (must(table.goTop()); !table.eof() && got.size() < want.size(); must(table.skip()))
    got.push_back(table.recno());
  EXPECT_EQ(got, want);
}

TEST_F(LargeTableTest, DamagedEntriesInAnyPieceAreRefusedAndTheIndexRebuilt) {
  ASSERT_TRUE(table.open("EA.DBF").ok());
  ASSERT_TRUE(table.buildIndex("EADAT.NTX").ok());
  must(table.close());
  const std::string good = readFile("EADAT.NTX");
  const std::string goodBody = good.substr(32);
  struct Damage {
    const char* what;
    void (*apply)(std::string& body, const std::vector<Row>& rows);
  };
  const Damage damages[] = {
      {"a record twice, under its own key, where the middle piece begins",
       [](std::string& body, const std::vector<Row>&) {
         // The middle entry names the record of the entry before it, whose
         // key it has (or, where a day ends there, the next one's).
         auto key = [&](std::size_t i) { return body.substr(8 * i, 4); };
         std::size_t from = kRecords / 2 - 1, to = kRecords / 2;
         if (key(from) != key(to)) ++from, ++to;
         ASSERT_EQ(key(from), key(to));
         body.replace(8 * to + 4, 4, body.substr(8 * from + 4, 4));
       }},
      {"the first and the middle entry exchanged whole",
       [](std::string& body, const std::vector<Row>&) {
         std::string first = body.substr(0, 8);
         body.replace(0, 8, body.substr(8 * (kRecords / 2), 8));
         body.replace(8 * (kRecords / 2), 8, first);
       }},
      {"record number 0 in the last entry",
       [](std::string& body, const std::vector<Row>&) {
         std::memset(body.data() + 8 * (kRecords - 1) + 4, 0, 4);
       }},
      {"a record number past the table",
       [](std::string& body, const std::vector<Row>&) {
         const std::uint32_t past = kRecords + 1;
         std::memcpy(body.data() + 8 * (kRecords / 3) + 4, &past, 4);
       }},
      {"a key that is not the record's",
       [](std::string& body, const std::vector<Row>&) {
         // The last entry's key raised: still in order, but not the record's.
         std::int32_t k;
         std::memcpy(&k, body.data() + 8 * (kRecords - 1), 4);
         ++k;
         std::memcpy(body.data() + 8 * (kRecords - 1), &k, 4);
       }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string body = goodBody;
    d.apply(body, rows);
    ASSERT_NE(body, goodBody);
    std::string file = good.substr(0, 24);
    const std::uint64_t sum = indexChecksum(body);
    for (int b = 0; b < 8; ++b)
      file.push_back(static_cast<char>(sum >> (8 * b)));
    writeFile("EADAT.NTX", file + body);
    const std::uint64_t damaged = inodeOf("EADAT.NTX");
    ASSERT_TRUE(table.open("EA.DBF").ok());
    ASSERT_TRUE(table.setIndex("EADAT.NTX").ok());
    EXPECT_NE(inodeOf("EADAT.NTX"), damaged) << "taken as it was";
    expectOrderAndScope();
    must(table.close());
  }
}

// What the owner sees while the table is read in pieces at once: every
// record once, with its bytes as the file holds them, and only at that open.
TEST_F(LargeTableTest, TheSightWhileOpeningSeesEveryRecordOnceAndOnlyAtThatOpen) {
  const std::string file = readFile("EA.DBF");
  const std::size_t header = file.size() - 1 - std::size_t(kRecords) * 20;
  struct Run {
    const char* at;
    std::string bytes;
  };
  std::mutex lock;
  int begun = 0;
  std::vector<std::string> names;
  std::vector<Run> runs;
  const auto sight = [&] {
    return OpeningSight{[&](const std::vector<FieldDef>& f) {
                          const std::lock_guard<std::mutex> hold(lock);
                          ++begun;
                          names.clear();
                          for (const FieldDef& d : f)
                            names.push_back(d.name);
                        },
                        [&](std::string_view records) {
                          const std::lock_guard<std::mutex> hold(lock);
                          runs.push_back({records.data(), std::string(records)});
                        }};
  };
  table.seeWhileOpening(sight());
  ASSERT_TRUE(table.open("EA.DBF").ok());
  EXPECT_TRUE(table.sawAllRecords());
  EXPECT_EQ(begun, 1);
  EXPECT_EQ(names, (std::vector<std::string>{"DATUM", "QUELLE", "TEXT", "BRUTTO"}));
  EXPECT_GT(runs.size(), 2u) << "not read in pieces";
  // The runs lie in the table's own records: their place gives the number.
  const char* first = table.recordBytes(1).data();
  std::vector<int> seen(kRecords, 0);
  for (const Run& run : runs) {
    ASSERT_EQ(run.bytes.size() % 20, 0u);
    const std::size_t from = std::size_t(run.at - first) / 20;
    ASSERT_LE(from + run.bytes.size() / 20, kRecords);
    EXPECT_EQ(run.bytes, file.substr(header + from * 20, run.bytes.size()));
    for (std::size_t r = from; r < from + run.bytes.size() / 20; ++r)
      ++seen[r];
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kRecords) << "a record not seen once";

  // The next open sees nothing and says so; the owner makes its own pass.
  must(table.close());
  runs.clear();
  ASSERT_TRUE(table.open("EA.DBF").ok());
  EXPECT_FALSE(table.sawAllRecords());
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(begun, 1);
}

TEST(ReadWhole, AFileReadInPiecesHoldsItsBytesInOrder) {
  TempDir dir;
  std::string bytes(20u << 20, '\0');
  std::mt19937 rng(7);
  for (char& c : bytes)
    c = static_cast<char>(rng());
  writeFile("big", bytes);
  io::Status st;
  auto f = io::realFileSystem().open("big", io::OpenMode::Read, st);
  ASSERT_TRUE(f);
  std::unique_ptr<char[]> out;
  std::size_t size = 0;
  ASSERT_TRUE(io::readWhole(*f, out, size).ok());
  ASSERT_EQ(size, bytes.size());
  EXPECT_EQ(std::memcmp(out.get(), bytes.data(), size), 0);
}

}  // namespace
}  // namespace tavo3::test
