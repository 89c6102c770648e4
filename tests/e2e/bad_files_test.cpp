// Bad files in the shop's directory, met by the real program in a real
// terminal: zero-length, truncated and garbage EA.DBF, EADAT.NTX and DAT.MEM,
// a table whose record length or count does not fit its size, a table
// missing a field. The program never crashes; it rebuilds the index, or
// passes over what it cannot read and ends with a clear line, and it never
// changes a table or memory file it could not read.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "books/booking_table.h"
#include "storage/table.h"
#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::Shop;
using test::TmuxSession;
using test::writeFile;

const std::vector<test::BookingSpec> kTwo = {
    {1991, 3, 1, 1, "BARVERKAUF", 114.0, 100.0, 14.0, 3},
    {1991, 3, 4, 1, "SONSTIGES", 50.0, 50.0, 0.0, 1},
};

std::string garbage(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out)
    c = static_cast<char>(gen() & 0xFF);
  return out;
}

void setLe16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}

void setLe32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// What the program did with the files.
struct Outcome {
  bool notice = false;              // was told DAT.MEM holds something not understood
  bool menu = false;                // reached the main menu
  std::vector<std::string> folder;  // dates shown: on opening, after "-", after "-"
  std::optional<int> status;        // exit status
  std::string err;                  // stderr
};

// Which of the texts shows first (at its row), -1 when the program ended
// first, -2 when nothing came.
int waitAny(TmuxSession& s, const std::vector<std::pair<std::string, int>>& texts) {
  int which = -2;
  test::waitUntil([&] {
    auto lines = s.capture();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (lines[static_cast<std::size_t>(texts[i].second)].find(texts[i].first) !=
          std::string::npos) {
        which = static_cast<int>(i);
        return true;
      }
    }
    if (!s.running()) {
      which = -1;
      return true;
    }
    return false;
  });
  return which;
}

// A user who starts the program, opens the income folder of Kasse 1 when
// `folder` asks for it, leafs back twice and ends with ENDE, going only as far
// as the program lets them.
Outcome visit(const fs::path& dir, bool folder) {
  Outcome o;
  TmuxSession s(dir, {{"TAVO3_PRINTER", "/dev/null"}});
  Shop shop(s);
  auto finish = [&] {
    o.status = s.waitExit();
    o.err = s.stderrText();
    return o;
  };
  if (waitAny(s, {{"VERSION 1.21", 24}}) != 0) return finish();
  s.sendKeys({"Space"});
  int at = waitAny(s, {{"Legen Sie Systemdaten fest!", 15},
                       {"Wählen Sie einen Bereich:", 9},
                       {"DAT.MEM enthält etwas, das tavo3 nicht versteht:", 18}});
  if (at == 2) {
    // The answer lit first keeps the file.
    o.notice = true;
    shop.settle();
    s.sendKeys({"Enter"});
    at = waitAny(s, {{"Wählen Sie einen Bereich:", 9}});
    if (at == 0) at = 1;
  } else if (at == 0) {
    s.sendKeys({"Space"});
    at = waitAny(s, {{"Wählen Sie einen Bereich:", 9}});
    if (at == 0) at = 1;
  }
  if (at != 1) return finish();
  o.menu = true;
  shop.settle();
  if (folder) {
    s.sendText("E");
    if (waitAny(s, {{"Wählen Sie Kasse oder Konto", 5}}) != 0) return finish();
    shop.settle();
    if (s.textAt(11, 49, 7) != "Kasse 1") throw std::runtime_error("Kasse 1 not offered");
    s.sendKeys({"Enter"});
    if (waitAny(s, {{"   N = Neueingabe   ", 11}}) != 0) return finish();
    shop.settle();
    o.folder.push_back(shop.shownDate());
    for (int i = 0; i < 2 && s.running(); ++i) {
      s.sendText("-");
      shop.settle();
      if (s.running()) o.folder.push_back(shop.shownDate());
    }
    if (!s.running()) return finish();
    shop.closeFolder(true);
  }
  o.status = shop.ende();
  o.err = s.stderrText();
  return o;
}

// A directory as an earlier run left it: DAT.MEM with Kasse 1, EA.DBF with
// two bookings, and the index.
void earlierRun(const fs::path& dir) {
  SystemData sys;
  sys.sourceName(1) = "Kasse 1";
  test::writeSystemData(dir, sys);
  test::writeBookings(dir, kTwo);
  test::writeIndex(dir);
}

enum class Spoilt { Table, Index, SystemData };

struct BadFile {
  const char* name;
  Spoilt which;
  std::function<void(const fs::path&)> spoil;
};

// For gtest's messages: the case by its name.
void PrintTo(const BadFile& c, std::ostream* os) {
  *os << c.name;
}

const BadFile kCases[] = {
    // The table.
    {"TableEmpty", Spoilt::Table, [](const fs::path& d) { writeFile(d / "EA.DBF", ""); }},
    {"TableCutInItsHeader", Spoilt::Table,
     [](const fs::path& d) { writeFile(d / "EA.DBF", readFile(d / "EA.DBF").substr(0, 100)); }},
    {"TableCutInItsSecondRecord", Spoilt::Table,
     [](const fs::path& d) {
       writeFile(d / "EA.DBF", readFile(d / "EA.DBF").substr(0, test::bookingRecordOffset(2) + 30));
     }},
    {"TableCountsMoreRecordsThanItHolds", Spoilt::Table,
     [](const fs::path& d) {
       std::string b = readFile(d / "EA.DBF");
       setLe32(b, 4, 50);
       writeFile(d / "EA.DBF", b);
     }},
    {"TableCountsARecordNearFourBillion", Spoilt::Table,
     [](const fs::path& d) {
       std::string b = readFile(d / "EA.DBF");
       setLe32(b, 4, 0xFFFFFFF0u);
       writeFile(d / "EA.DBF", b);
     }},
    {"TableRecordLengthNotTheFields", Spoilt::Table,
     [](const fs::path& d) {
       std::string b = readFile(d / "EA.DBF");
       setLe16(b, 10, 70);
       writeFile(d / "EA.DBF", b);
     }},
    {"TableHeaderLengthPastTheEnd", Spoilt::Table,
     [](const fs::path& d) {
       std::string b = readFile(d / "EA.DBF");
       setLe16(b, 8, 5000);
       writeFile(d / "EA.DBF", b);
     }},
    {"TableOfGarbage", Spoilt::Table,
     [](const fs::path& d) { writeFile(d / "EA.DBF", garbage(600, 1)); }},
    {"TableFromTheFixtures", Spoilt::Table,
     [](const fs::path& d) {
       // A header that claims 4 fields but ends its descriptors after 2.
       writeFile(d / "EA.DBF", readFile(fs::path(TAVO3_FIXTURES) / "bad" / "few_descriptors.dbf"));
     }},
    {"TableWithoutTheRateField", Spoilt::Table,
     [](const fs::path& d) {
       fs::remove(d / "EA.DBF");
       fs::remove(d / "EADAT.NTX");
       test::StorageContext run;
       std::vector<FieldDef> six = bookingFields();
       six.pop_back();  // MWST
       BookingTable t(run.environment());
       ASSERT_TRUE(t.create((d / "EA.DBF").string(), six));
       t.appendBlank();
       t.store("DATUM", *Date::fromYmd(1991, 3, 1));
       t.store("QUELLE", 1.0);
       t.store("TEXT", std::string_view("BARVERKAUF"));
       t.store("BRUTTO", 10.0);
       t.close();
     }},
    // The index: derived data, rebuilt.
    {"IndexEmpty", Spoilt::Index, [](const fs::path& d) { writeFile(d / "EADAT.NTX", ""); }},
    {"IndexCutInHalf", Spoilt::Index,
     [](const fs::path& d) {
       std::string b = readFile(d / "EADAT.NTX");
       writeFile(d / "EADAT.NTX", b.substr(0, b.size() / 2));
     }},
    {"IndexOfGarbage", Spoilt::Index,
     [](const fs::path& d) {
       writeFile(d / "EADAT.NTX", garbage(readFile(d / "EADAT.NTX").size(), 2));
     }},
    {"IndexOfALongerTable", Spoilt::Index,
     [](const fs::path& d) {
       std::vector<test::BookingSpec> three = kTwo;
       three.push_back({1991, 2, 1, 1, "ALT", 1.0, 1.0, 0.0, 1});
       test::writeBookings(d, three);
       test::writeIndex(d);
       test::writeBookings(d, kTwo);
     }},
    {"IndexPointingPastTheTable", Spoilt::Index,
     [](const fs::path& d) {
       writeFile(d / "EADAT.NTX", readFile(fs::path(TAVO3_FIXTURES) / "bad" / "past_the_end.ntx"));
     }},
    // The system data.
    {"SystemDataEmpty", Spoilt::SystemData,
     [](const fs::path& d) { writeFile(d / "DAT.MEM", ""); }},
    {"SystemDataCutInAnEntry", Spoilt::SystemData,
     [](const fs::path& d) {
       // KAS1 "Kasse 1" is the first entry (40 bytes); cut into the second.
       writeFile(d / "DAT.MEM", readFile(d / "DAT.MEM").substr(0, 40 + 20));
     }},
    {"SystemDataOfGarbage", Spoilt::SystemData,
     [](const fs::path& d) { writeFile(d / "DAT.MEM", garbage(425, 3)); }},
    {"SystemDataTextLongerThanTheFile", Spoilt::SystemData,
     [](const fs::path& d) {
       std::string b = readFile(d / "DAT.MEM");
       b[16] = '\xFF', b[17] = '\xFF';  // KAS1 claims 65535 bytes
       writeFile(d / "DAT.MEM", b);
     }},
};

class BadFilesE2E : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFilesE2E, NeverCrashesNorChangesWhatItCouldNotRead) {
  const BadFile& c = GetParam();
  test::TempDir dir;
  earlierRun(dir.path());
  ASSERT_NO_FATAL_FAILURE(c.spoil(dir.path()));
  const std::string table = readFile(dir.path() / "EA.DBF");
  const std::string datMem = readFile(dir.path() / "DAT.MEM");

  const Outcome o = visit(dir.path(), c.which != Spoilt::SystemData);
  ASSERT_TRUE(o.status.has_value()) << "the program still runs";
  EXPECT_EQ(test::crashSigns(o.err), "");
  EXPECT_LT(*o.status, 128) << "ended by a signal: " << o.err;
  EXPECT_TRUE(*o.status == 0 || *o.status == 1) << *o.status;
  if (*o.status != 0) {
    EXPECT_NE(o.err, "") << "ended without a line saying why";
  }
  // Nothing was booked, so the table file is as it was, understood or not.
  EXPECT_EQ(readFile(dir.path() / "EA.DBF"), table);
  EXPECT_FALSE(fs::exists(dir.path() / "TEMP.DBF"));

  switch (c.which) {
    case Spoilt::Index:
      // Rebuilt: the folder shows both bookings in date order, round.
      EXPECT_TRUE(o.menu);
      EXPECT_EQ(o.folder, (std::vector<std::string>{"04.03.91", "01.03.91", "04.03.91"}));
      EXPECT_EQ(*o.status, 0) << o.err;
      EXPECT_EQ(readFile(dir.path() / "DAT.MEM"), datMem);
      break;
    case Spoilt::Table:
      // Passed over at the start; the folder, which needs the table, ends
      // the program with its line, and nothing is saved.
      EXPECT_TRUE(o.menu);
      EXPECT_TRUE(o.folder.empty()) << o.folder.front();
      EXPECT_EQ(*o.status, 1);
      EXPECT_EQ(o.err.rfind("Proc EIN line ", 0), 0u) << o.err;
      EXPECT_EQ(readFile(dir.path() / "DAT.MEM"), datMem);
      break;
    case Spoilt::SystemData:
      // Read as far as it goes. What holds nothing is simply rewritten; a
      // file not wholly understood is said so at once, and kept on the
      // answer lit first, with a line that says why.
      EXPECT_TRUE(o.menu);
      if (c.name == std::string("SystemDataEmpty")) {
        EXPECT_FALSE(o.notice);
        EXPECT_EQ(*o.status, 0) << o.err;
        EXPECT_EQ(test::readMem(dir.path() / "DAT.MEM").size(), 12u);
      } else {
        EXPECT_TRUE(o.notice);
        EXPECT_EQ(*o.status, 1);
        EXPECT_EQ(o.err,
                  "DAT.MEM enthält etwas, das tavo3 nicht versteht, und bleibt darum unverändert; "
                  "die Systemdaten wurden nicht gespeichert.\n");
        EXPECT_EQ(readFile(dir.path() / "DAT.MEM"), datMem);
        EXPECT_FALSE(fs::exists(dir.path() / "DAT.MEM.ALT"));
      }
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFilesE2E, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavo3
