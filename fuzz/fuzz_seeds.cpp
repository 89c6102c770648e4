// Writes the generated seed corpus of the fuzz targets: small files made by
// the program's own writers, so the fuzzers start from inputs that pass every
// check and mutate from there. Usage: fuzz_seeds DIR (makes DIR/dbf,
// DIR/index, DIR/memfile, DIR/journal).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "books/booking_table.h"
#include "journal/journal.h"
#include "reader_checks.h"

namespace {

using namespace tavo3;
namespace fc = tavo3::fuzzcheck;

void put(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

std::string dbfOf(const std::vector<FieldDef>& fields, const std::vector<std::string>& records,
                  bool endMark) {
  std::string out = *dbf::makeHeader(fields, *Date::fromYmd(2026, 1, 5),
                                     static_cast<std::uint32_t>(records.size()));
  for (const std::string& r : records)
    out += r;
  if (endMark) out.push_back(dbf::kEndMark);
  return out;
}

std::string indexOf(const IndexEntries& order) {
  // Written by the real writer: rebuild gives a fitting file, whose entries
  // are then replaced for the maintained-order seed and the checksum mended.
  fc::MemoryFileSystem fs;
  DateIndex idx;
  idx.rebuild(fc::IndexTable::keys());
  idx.save(fs, "EADAT.NTX", fc::IndexTable::kRecordLength);
  std::string bytes = *fc::getFile(fs, "EADAT.NTX");
  bytes.resize(32);
  for (const IndexEntry& e : order) {
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<char>(static_cast<std::uint32_t>(e.key) >> (8 * i)));
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<char>(e.recno >> (8 * i)));
  }
  for (int i = 0; i < 4; ++i)
    bytes[12 + static_cast<std::size_t>(i)] = static_cast<char>(order.size() >> (8 * i));
  std::uint64_t h = fc::indexChecksum(reinterpret_cast<const unsigned char*>(bytes.data()) + 32,
                                      bytes.size() - 32);
  for (int i = 0; i < 8; ++i)
    bytes[24 + static_cast<std::size_t>(i)] = static_cast<char>(h >> (8 * i));
  return bytes;
}

// Journals the program writes over the index target's table: a takeover
// with a start and an end, and a second run; then one entry of every kind,
// chained by hand; a torn last line; and a continuation of a damaged one.
void journalSeeds(const std::filesystem::path& out) {
  const std::filesystem::path work = out / "work";
  std::filesystem::create_directories(work);
  fc::MemoryFileSystem memory;
  fc::putFile(memory, "EA.DBF", fc::IndexTable::bytes());
  fc::Context ctx;
  Table t([&ctx] { return ctx.today(); }, memory);
  (void)t.open("EA.DBF");  // the target's own table: it opens
  const std::string path = (work / "EAPROT.LOG").string();
  for (int run = 0; run < 2; ++run) {
    journal::Journal j(path, "seed", [] { return std::string("2026-01-05T10:00:00.000+01:00"); });
    j.start(t);
    j.end(t);
  }
  std::string program;
  {
    std::ifstream in(path, std::ios::binary);
    program.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove_all(work);
  put(out, "program.log", program);
  put(out, "torn.log", program + "{\"nr\":99,\"zeit\":\"2026");

  const Booking b = journal::bookingFromStored(
      {"2026-01-05", "1", "BUCHUNG 1", "114.00", "100.00", "14.00", "3"});
  std::vector<journal::Entry> entries(12);
  const auto with = [&](std::size_t i, journal::Kind k,
                        std::optional<std::uint32_t> record = {}) -> journal::Entry& {
    entries[i].kind = k;
    entries[i].record = record;
    return entries[i];
  };
  with(0, journal::Kind::Takeover, 1).after = b;
  with(1, journal::Kind::Start).recordCount = 1;
  with(2, journal::Kind::New, 2).after = b;
  journal::Entry& change = with(3, journal::Kind::Change, 2);
  change.before = b;
  change.after = b;
  change.after->text = "PAPIER";
  with(4, journal::Kind::Deletion, 1).before = b;
  journal::Entry& reorg = with(5, journal::Kind::Reorganisation);
  reorg.removed = {1};
  reorg.kept = {{2, 2}};
  reorg.recordCount = 1;
  with(6, journal::Kind::SystemData).variables = {{"KM1", "0", "19"}};
  with(7, journal::Kind::End).recordCount = 1;
  journal::Entry& outside = with(8, journal::Kind::OutsideChange, 1);
  outside.after = b;
  outside.marked = false;
  outside.recordCount = 1;
  journal::Entry& cut = with(9, journal::Kind::Continuation);
  cut.cutText = "{\"nr\":9";
  cut.cutLength = 8;
  journal::Entry& broken = with(10, journal::Kind::Interrupted);
  broken.recordCount = 1;
  with(11, journal::Kind::Start).recordCount = 1;
  std::string kinds, previous = journal::kNoPredecessor;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].number = i + 1;
    entries[i].time = "2026-01-05T10:00:00.000+01:00";
    entries[i].previous = previous;
    kinds += journal::toLine(entries[i]) + "\n";
    previous = entries[i].hash;
  }
  put(out, "every-kind.log", kinds);

  journal::Entry go;
  go.kind = journal::Kind::Continuation;
  go.number = entries.size() + 1;
  go.time = "2026-01-05T10:00:00.000+01:00";
  go.file = "EAPROT01.LOG";
  go.lastNumber = entries.size();
  go.previous = previous;
  put(out, "continued.log", journal::toLine(go) + "\n" + kinds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];

  // EA.DBF: the program's empty table, a filled one, and a foreign shape with
  // every field type, version 83, no end mark and bytes after the records.
  put(root / "dbf", "empty-booking-table.dbf", dbfOf(bookingFields(), {}, true));
  put(root / "dbf", "booking-table.dbf", fc::IndexTable::bytes());
  put(root / "dbf", "all-types.dbf", [] {
    std::string b = dbfOf({{"datum", 'D', 8, 0},
                           {"NAME", 'C', 300, 0},
                           {"BETRAG", 'N', 9, 3},
                           {"OK", 'L', 1, 0},
                           {"MEMO", 'M', 10, 0}},
                          {" 20240229" + std::string(300, 'x') + "  -12.345T         1",
                           "*19000101" + std::string(300, ' ') + "    1e999?0000000000"},
                          false);
    b[0] = static_cast<char>(0x83);
    return b + "trailing bytes";
  }());

  // EADAT.NTX for the fixed table of the index target: rebuilt order, a
  // maintained order (equal dates not in record order), and one too short.
  const std::vector<std::int32_t> keys = fc::IndexTable::keys();
  DateIndex rebuilt;
  rebuilt.rebuild(keys);
  put(root / "index", "rebuilt.ntx", indexOf(rebuilt.entries()));
  IndexEntries maintained = rebuilt.entries();
  auto first = std::find_if(maintained.begin(), maintained.end(),
                            [](const IndexEntry& e) { return e.key == 20260105; });
  std::rotate(first, first + 1, first + 3);
  put(root / "index", "maintained.ntx", indexOf(maintained));
  put(root / "index", "short.ntx", indexOf({{20260105, 1}}));

  // DAT.MEM: the first-run file, a filled one, and entries of all four types
  // in another order, cut short at the end.
  SystemData sys;
  put(root / "memfile", "first-run.mem", systemDataBytes(sys));
  sys.sourceName(1) = "Kasse 1";
  sys.sourceName(4) = "GIROKONTO SPARKASSE ";
  sys.rates[0] = Number(16, 4, 1);
  sys.KZAEHL = Number::computed(25, 0);
  put(root / "memfile", "filled.mem", systemDataBytes(sys));
  std::vector<memfile::Entry> mixed(4);
  mixed[0].name = "KZAEHL";
  mixed[0].number = 3;
  mixed[1].name = "HEUTE";
  mixed[1].type = 'D';
  mixed[1].date = *Date::fromYmd(2000, 1, 1);
  mixed[2].name = "KAS2";
  mixed[2].type = 'C';
  mixed[2].text = "Kasse 2";
  mixed[3].name = "OFFEN";
  mixed[3].type = 'L';
  mixed[3].logical = true;
  std::string m = memfile::serialize(mixed);
  put(root / "memfile", "mixed-types.mem", m);
  put(root / "memfile", "cut-short.mem", m.substr(0, m.size() - 20));

  journalSeeds(root / "journal");
  return 0;
}
