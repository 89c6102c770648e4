// The exports' journal reader against nlohmann-json's reading of the same
// lines: whichever way a line is taken apart, each entry hands over the same
// texts, and its further keys the bytes nlohmann-json writes for them (keys
// in byte order, the last of equal keys, its escapes and number forms).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "export_error.h"
#include "journal.h"
#include "journal/journal_entry.h"
#include "support/temp_dir.h"

namespace tavo3::exporter {
namespace {

namespace fs = std::filesystem;

// What the line means as nlohmann-json reads it, in the entry's form.
JournalEntry asNlohmannReads(const std::string& line) {
  const nlohmann::json j = nlohmann::json::parse(line);
  JournalEntry e;
  e.number = j.at("nr").get<std::int64_t>();
  e.time = j.at("zeit").get<std::string>();
  e.kind = j.at("art").get<std::string>();
  if (j.contains("satz") && !j["satz"].is_null()) e.record = j["satz"].get<std::int64_t>();
  for (auto [key, side] : {std::pair{"vorher", &e.before}, std::pair{"nachher", &e.after}}) {
    if (!j.contains(key) || j[key].is_null()) continue;
    std::array<std::string, 7> f;
    for (std::size_t i = 0; i < 7; ++i)
      if (j[key].contains(kJournalFields[i])) {
        const auto& v = j[key][kJournalFields[i]];
        f[i] = v.is_string() ? v.get<std::string>() : v.is_null() ? "" : v.dump();
      }
    *side = f;
  }
  e.previous = j.at("vorgaenger").get<std::string>();
  e.hash = j.at("pruefwert").get<std::string>();
  nlohmann::json extra = j;
  for (const char* k :
       {"nr", "zeit", "art", "satz", "vorher", "nachher", "vorgaenger", "pruefwert"})
    extra.erase(k);
  if (!extra.empty()) e.extra = extra.dump();
  return e;
}

void expectSame(const JournalEntry& got, const JournalEntry& want, const std::string& line) {
  SCOPED_TRACE(line);
  EXPECT_EQ(got.number, want.number);
  EXPECT_EQ(got.time, want.time);
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.record, want.record);
  EXPECT_EQ(got.before, want.before);
  EXPECT_EQ(got.after, want.after);
  EXPECT_EQ(got.extra, want.extra);
  EXPECT_EQ(got.previous, want.previous);
  EXPECT_EQ(got.hash, want.hash);
}

std::vector<JournalEntry> readAll(const fs::path& path) {
  std::vector<JournalEntry> out;
  readJournal(path, [&](const JournalEntry& e) { out.push_back(e); });
  return out;
}

// Every kind of entry as the program writes it.
std::vector<std::string> programLines() {
  using namespace journal;
  std::vector<Entry> entries;
  const Booking b = bookingFromStored(
      {"2026-12-01", "1", "KAFFEE \"extra\" \\ ÄÖÜ\ttab", "-4.20", "-3.93", "-0.27", "2"});
  Booking changed = b;
  changed.gross = -430;
  const auto add = [&](Kind k, auto&& fill) {
    Entry e;
    e.kind = k;
    e.time = "2026-12-01T10:00:00.000+01:00";
    fill(e);
    entries.push_back(std::move(e));
  };
  add(Kind::Start, [](Entry& e) {
    e.recordCount = 0;
    e.version = "1.21";
    e.digest = "0123456789abcdef";
    e.fieldsDigest = "fedcba9876543210";
    e.format = kFormatVersion;
    e.hashName = kHashName;
  });
  add(Kind::Takeover, [&](Entry& e) {
    e.record = 1;
    e.after = b;
    e.marked = false;
  });
  add(Kind::New, [&](Entry& e) {
    e.record = 2;
    e.after = b;
  });
  add(Kind::Change, [&](Entry& e) {
    e.record = 2;
    e.before = b;
    e.after = changed;
  });
  add(Kind::Deletion, [&](Entry& e) {
    e.record = 1;
    e.before = b;
  });
  add(Kind::Reorganisation, [](Entry& e) {
    e.removed = {1, 3};
    e.kept = {{2, 2}, {4, 9}};
    e.recordCount = 7;
  });
  add(Kind::SystemData, [](Entry& e) {
    e.variables = {{"KM3", "19", "16"}, {"KAS1", "Kasse\\", "Laden\t\n\r\b\f"}, {"KM1", "7", "5"}};
  });
  add(Kind::OpeningBalance, [](Entry& e) {
    e.cashRegister = 1;
    e.openingAfter = BalanceOn{"200.00", "2026-11-30"};
  });
  add(Kind::CashCount, [](Entry& e) {
    e.cashRegister = 2;
    e.count = CountDetails{"10.00", "10.50", "0.50", {{20000, 1}, {50, 1}}, true, false};
  });
  add(Kind::CashCount, [](Entry& e) {
    e.cashRegister = 3;
    e.count = CountDetails{"1.00", "1.00", "0.00", {}, false, true};
    e.record = 5;
  });
  add(Kind::Continuation, [](Entry& e) {
    e.cutText = std::string("{\"nr\":7,\x01") + "\xef\xbf\xbd";
    e.cutLength = 12;
  });
  add(Kind::OutsideChange, [&](Entry& e) {
    e.record = 2;
    e.before = changed;
    e.after = b;
    e.marked = true;
  });
  add(Kind::End, [](Entry& e) {
    e.recordCount = 7;
    e.version = "1.21";
    e.digest = "0123456789abcdef";
  });
  // Bookings of texts without escapes, as most are: read without a document.
  const Booking plain =
      bookingFromStored({"2026-12-02", "2", "KAFFEE ÄÖÜ", "4.20", "3.93", "0.27", "2"});
  for (const std::optional<bool> marked :
       {std::optional<bool>(false), std::optional<bool>(true), std::optional<bool>()})
    add(Kind::Takeover, [&](Entry& e) {
      e.record = 8;
      e.after = plain;
      e.marked = marked;
    });
  add(Kind::Change, [&](Entry& e) {
    e.record = 8;
    e.before = plain;
    e.after = changed;
  });
  add(Kind::Deletion, [&](Entry& e) { e.before = plain; });
  std::vector<std::string> lines;
  std::string previous = kNoPredecessor;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].number = i + 1;
    entries[i].previous = previous;
    lines.push_back(toLine(entries[i]));
    previous = entries[i].hash;
  }
  return lines;
}

const char* kTail = R"("vorgaenger":"v","pruefwert":"p"})";

// Lines of other writers and hands: what nlohmann-json makes of them holds.
const std::vector<std::string> kOtherLines = {
    // numbers where the program writes texts, a key the program never wrote
    std::string(
        R"({"nr":2,"zeit":"t","art":"neu","satz":1,"vorher":null,"nachher":{"DATUM":"2024-01-02","QUELLE":1,"TEXT":"X","BRUTTO":"1.00","NETTO":"1.00","BMWST":"0.00","MWST":3},"pruefsumme":"0",)") +
        kTail,
    // escapes that nlohmann-json writes otherwise, and a nested object out of order
    std::string(
        R"({"nr":3,"zeit":"t","art":"systemdaten","satz":null,"vorher":null,"nachher":null,"variablen":{"KM2":{"neu":"5","alt":"7"},"KAS1":{"alt":"\u00c4\/\u0001","neu":"x\"y"}},)") +
        kTail,
    // equal keys: the last holds, at the top and within
    std::string(
        R"({"nr":4,"nr":5,"zeit":"t","art":"x","satz":9,"vorher":{"TEXT":"a","TEXT":"b"},"nachher":null,"b":1,"a":[1,2],"b":2,)") +
        kTail,
    // fractions and a null where whole numbers and texts stand, a truth value
    std::string(
        R"({"nr":6.0,"zeit":"t","art":"x","satz":2.0,"w":true,"vorher":null,"nachher":{"BRUTTO":1.5,"NETTO":null,"BMWST":-0,"MWST":1e2},"f":[0.1,-0.0,2.5e-3],)") +
        kTail,
    // blanks between the tokens, a large number
    std::string(
        R"({ "nr" : 7 , "zeit":"t","art":"x","satz":null, "anzahl" : 18446744073709551615 , )") +
        kTail,
};

TEST(ExportJournalReader, HandsEveryLineOverAsNlohmannReadsIt) {
  test::TempDir dir;
  std::vector<std::string> lines = programLines();
  lines.insert(lines.end(), kOtherLines.begin(), kOtherLines.end());
  std::string file;
  for (const std::string& l : lines)
    file += l + "\n";
  test::writeFile(dir.path() / "EAPROT.LOG", file);
  const std::vector<JournalEntry> read = readAll(dir.path() / "EAPROT.LOG");
  ASSERT_EQ(read.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    expectSame(read[i], asNlohmannReads(lines[i]), lines[i]);
}

TEST(ExportJournalReader, ManyLinesKeepTheirOrderAcrossPieces) {
  test::TempDir dir;
  const std::vector<std::string> model = programLines();
  std::string file;
  constexpr std::size_t kLines = 60000;  // more than one piece of the file
  for (std::size_t i = 0; i < kLines; ++i) {
    std::string l = model[i % model.size()];
    l.replace(0, l.find(','), "{\"nr\":" + std::to_string(i + 1));
    file += l + (i % 1000 == 7 ? "\r\n\n" : "\n");  // a CR and an empty line now and then
  }
  test::writeFile(dir.path() / "EAPROT.LOG", file);
  const std::vector<JournalEntry> read = readAll(dir.path() / "EAPROT.LOG");
  ASSERT_EQ(read.size(), kLines);
  for (std::size_t i = 0; i < kLines; ++i)
    ASSERT_EQ(read[i].number, static_cast<std::int64_t>(i + 1));
}

TEST(ExportJournalReader, TornLastLineIsLeftOutAndADamagedLineNamed) {
  const std::string good = programLines()[1];
  struct Case {
    const char* name;
    std::string file;
    std::size_t entries;  // handed over before the end or the fault
    const char* fault;    // nullptr: none
  } cases[] = {
      {"torn last line", good + "\n" + good.substr(0, 40), 1, nullptr},
      {"whole last line without its end", good + "\n" + good, 2, nullptr},
      {"damaged line", good + "\n{\"nr\":\n" + good + "\n", 1,
       "EAPROT.LOG ist in Zeile 2 beschädigt"},
      {"no object", "[1,2]\n", 0, "EAPROT.LOG ist in Zeile 1 beschädigt"},
      {"nested too deep", std::string(20, '[') + std::string(20, ']') + "\n", 0,
       "EAPROT.LOG ist in Zeile 1 beschädigt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::writeFile(dir.path() / "EAPROT.LOG", c.file);
    std::size_t handed = 0;
    try {
      readJournal(dir.path() / "EAPROT.LOG", [&](const JournalEntry&) { ++handed; });
      EXPECT_EQ(c.fault, nullptr);
    } catch (const ExportError& e) {
      ASSERT_NE(c.fault, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
    EXPECT_EQ(handed, c.entries);
  }
}

}  // namespace
}  // namespace tavo3::exporter
