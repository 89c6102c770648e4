// DAT.MEM as the program writes and reads it: the first file byte for byte,
// entry sizes, foreign files, truncation, type mismatches and failures.
#include "books/system_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>

#include "base/cp437.h"
#include "storage/file_io.h"
#include "storage/memfile.h"
#include "support/failing_file_system.h"
#include "support/storage_context.h"

namespace tavo3::test {
namespace {

std::string doubleBytes(double v) {
  auto u = std::bit_cast<std::uint64_t>(v);
  std::string s;
  for (int i = 0; i < 8; ++i)
    s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  return s;
}

std::string entry(const std::string& name, char type, int b16, int b17, const std::string& data,
                  std::mt19937* noise = nullptr) {
  std::string h(32, '\0');
  if (noise)
    for (char& c : h)
      c = static_cast<char>((*noise)() % 256);
  h.replace(0, name.size(), name);
  h[name.size()] = '\0';
  h[11] = static_cast<char>(static_cast<unsigned char>(type) | 0x80);
  h[16] = static_cast<char>(b16);
  h[17] = static_cast<char>(b17);
  return h + data;
}
std::string numEntry(const std::string& name, double v, int w = 10, int d = 0,
                     std::mt19937* noise = nullptr) {
  return entry(name, 'N', w, d, doubleBytes(v), noise);
}
std::string textEntry(const std::string& name, const std::string& v,
                      std::mt19937* noise = nullptr) {
  return entry(name, 'C', static_cast<int>(v.size() + 1), 0, v + '\0', noise);
}

class SystemDataTest : public StorageFixture {
 protected:
  SystemData sys;
};

TEST_F(SystemDataTest, FirstFileIsExactly425KnownBytes) {
  ASSERT_TRUE(saveSystemData(environment(), sys, "DAT.MEM"));
  std::string expected;
  for (const char* n : {"KAS1", "KAS2", "KAS3"})
    expected += textEntry(n, "");
  expected += numEntry("KM1", 0) + numEntry("KM2", 7) + numEntry("KM3", 14);
  for (const char* n : {"KON1", "KON2", "KON3", "KON4", "KON5"})
    expected += textEntry(n, "");
  expected += numEntry("KZAEHL", 0);
  expected += '\x1A';
  std::string got = readFile("DAT.MEM");
  EXPECT_EQ(got.size(), 425u);
  EXPECT_EQ(got, expected);
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().filename(), "DAT.MEM");  // no temporary left behind
}

TEST_F(SystemDataTest, EntrySizesFollowTheValues) {
  sys.sourceName(1) = "Kasse 1";
  sys.sourceName(4) = "POSTBANK GIRO       ";    // 20 characters
  sys.KZAEHL = sys.KZAEHL + Number::integer(1);  // arithmetic: no width of its own
  sys.rates[1] = Number(7.5, 4, 1);
  std::string b = systemDataBytes(sys);
  // KAS1 comes first: 32 + 8.
  EXPECT_EQ(b[16], 8);
  EXPECT_EQ(b.substr(32, 8), std::string("Kasse 1\0", 8));
  EXPECT_EQ(b.substr(40, 4), "KAS2");
  // KON1 after KAS1..3 (40 + 33 + 33) and KM1..3 (3 * 40): 32 + 21.
  const std::size_t kon1 = 40 + 33 + 33 + 120;
  EXPECT_EQ(b.substr(kon1, 4), "KON1");
  EXPECT_EQ(b[kon1 + 16], 21);
  EXPECT_EQ(b.substr(kon1 + 53, 4), "KON2");
  // KM2 keeps its width and decimals; KZAEHL after + 1 is 10 wide.
  EXPECT_EQ(b.substr(146, 3), "KM2");
  EXPECT_EQ(b[146 + 16], 4);
  EXPECT_EQ(b[146 + 17], 1);
  const std::size_t kz = b.size() - 41;
  EXPECT_EQ(b.substr(kz, 6), "KZAEHL");
  EXPECT_EQ(b[kz + 16], 10);
  EXPECT_EQ(b.substr(kz + 32, 8), doubleBytes(1));
  EXPECT_EQ(b.size(), 425u + 7 + 20);
}

TEST_F(SystemDataTest, SavedValuesLoadBackWithWidthsAndDecimals) {
  sys.sourceName(2) = "Kasse 2";
  sys.sourceName(8) = "SPARKASSE";
  sys.rates[0] = Number(16, 4, 1);
  sys.KZAEHL = Number::integer(25);
  ASSERT_TRUE(saveSystemData(environment(), sys, "DAT.MEM"));
  SystemData loaded;
  loaded.rates[1] = Number::integer(99);  // overwritten by the file
  ASSERT_TRUE(loadSystemData(environment(), loaded, "DAT.MEM"));
  EXPECT_EQ(loaded.sourceName(2), "Kasse 2");
  EXPECT_EQ(loaded.sourceName(8), "SPARKASSE");
  EXPECT_EQ(loaded.sourceName(1), "");
  EXPECT_EQ(loaded.rates[0].value(), 16);
  EXPECT_EQ(loaded.rates[0].width(), 4);
  EXPECT_EQ(loaded.rates[0].decimals(), 1);
  EXPECT_EQ(loaded.rates[1].value(), 7);
  EXPECT_EQ(loaded.KZAEHL.value(), 25);
  EXPECT_EQ(systemDataBytes(loaded), systemDataBytes(sys));
}

TEST_F(SystemDataTest, AFileWrittenElsewhereInAnotherOrderWithNoise) {
  std::mt19937 noise(99);
  std::string file = numEntry("KZAEHL", 3, 10, 0, &noise) + textEntry("KON2", "BANK", &noise) +
                     numEntry("KM3", 19, 10, 0, &noise) + textEntry("KAS1", "Kasse 1", &noise) +
                     numEntry("KM1", 5.5, 5, 1, &noise) + textEntry("XYZ", "unknown", &noise) +
                     numEntry("KM2", 7, 10, 0, &noise) + '\x1A';
  writeFile("DAT.MEM", file);
  ASSERT_TRUE(loadSystemData(environment(), sys, "DAT.MEM"));
  EXPECT_EQ(sys.KZAEHL.value(), 3);
  EXPECT_EQ(sys.sourceName(5), "BANK");
  EXPECT_EQ(sys.rates[2].value(), 19);
  EXPECT_EQ(sys.sourceName(1), "Kasse 1");
  EXPECT_EQ(sys.rates[0].value(), 5.5);
  EXPECT_EQ(sys.rates[0].decimals(), 1);
  EXPECT_EQ(sys.rates[1].value(), 7);
  EXPECT_EQ(sys.sourceName(4), "");  // not in the file: keeps its default
}

// Read as far as it goes; a value of the wrong type keeps the default. The
// file is not wholly understood, and the load says each thing it doubted.
TEST_F(SystemDataTest, TruncatedFileAndMismatchedTypesKeepDefaults) {
  std::string file =
      numEntry("KM2", 16) + textEntry("KM1", "sixteen") + numEntry("KAS1", 5) + numEntry("KM3", 19);
  file.resize(file.size() - 10);  // KM3 cut inside its header
  writeFile("DAT.MEM", file);
  const SystemDataLoad load = loadSystemData(environment(), sys, "DAT.MEM");
  EXPECT_TRUE(load.read);
  EXPECT_FALSE(load);
  EXPECT_EQ(sys.rates[1].value(), 16);
  EXPECT_EQ(sys.rates[0].value(), 0);  // a text for a number: the default
  EXPECT_EQ(sys.sourceName(1), "");    // a number for a text: the default
  EXPECT_EQ(sys.rates[2].value(), 14);
  EXPECT_EQ(load.doubts, (std::vector<std::string>{
                             "KM1 ist nicht als Zahl gespeichert; es gilt 0.",
                             "KAS1 ist nicht als Text gespeichert; der Name bleibt leer.",
                             "Eintrag 4 ist abgeschnitten: die Datei endet mitten darin.",
                         }));
}

// Twelve sound entries with one of them replaced: a value that cannot be
// right gives the first-run default and one doubt; the limits themselves and
// whole counts are sound.
TEST_F(SystemDataTest, ValuesThatCannotBeRightTakeTheirDefaults) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double value;
    double loaded;      // what the variable holds afterwards
    const char* doubt;  // UTF-8; nullptr: sound
  };
  const Case cases[] = {
      {"KM1", nan, 0, "KM1 ist keine endliche Zahl; es gilt 0."},
      {"KM2", inf, 7, "KM2 ist keine endliche Zahl; es gilt 7."},
      {"KM3", -inf, 14, "KM3 ist keine endliche Zahl; es gilt 14."},
      {"KM2", 100, 7, "KM2 = 100 ist kein möglicher Steuersatz; es gilt 7."},
      {"KM3", -10, 14, "KM3 = -10 ist kein möglicher Steuersatz; es gilt 14."},
      {"KM1", 99.95, 0, "KM1 = 99.95 ist kein möglicher Steuersatz; es gilt 0."},
      {"KM1", 99.9, 99.9, nullptr},
      {"KM2", -9.9, -9.9, nullptr},
      {"KM3", 0, 0, nullptr},
      {"KZAEHL", -1, 0, "KZAEHL = -1 ist kein möglicher Löschzähler; es gilt 0."},
      {"KZAEHL", 2.5, 0, "KZAEHL = 2.5 ist kein möglicher Löschzähler; es gilt 0."},
      {"KZAEHL", nan, 0, "KZAEHL ist keine endliche Zahl; es gilt 0."},
      {"KZAEHL", inf, 0, "KZAEHL ist keine endliche Zahl; es gilt 0."},
      {"KZAEHL", 0, 0, nullptr},
      {"KZAEHL", 30, 30, nullptr},
  };
  SystemData good;
  good.rates[0] = Number(5, 4, 1);
  good.rates[1] = Number(8, 4, 1);
  good.rates[2] = Number(16, 4, 1);
  good.KZAEHL = Number::integer(3);
  good.sourceName(1) = "Kasse 1";
  for (const Case& c : cases) {
    const std::string name = c.name;
    SCOPED_TRACE(name + " = " + std::to_string(c.value));
    // The entries as the program writes them, the case's one instead of its
    // own.
    std::string file;
    for (const memfile::Entry& e : memfile::parse(systemDataBytes(good)))
      file += e.name == name  ? numEntry(name, c.value, 4, 1)
              : e.type == 'N' ? numEntry(e.name, e.number, e.width, e.decimals)
                              : textEntry(e.name, e.text);
    writeFile("DAT.MEM", file + '\x1A');
    SystemData loaded;
    const SystemDataLoad load = loadSystemData(environment(), loaded, "DAT.MEM");
    const Number* var = name == "KZAEHL" ? &loaded.KZAEHL : loaded.rate(name[2] - '0');
    EXPECT_EQ(var->value(), c.loaded);
    if (c.doubt) {
      EXPECT_FALSE(load);
      EXPECT_EQ(load.doubts, std::vector<std::string>{cp437::lit(c.doubt)});
    } else {
      EXPECT_TRUE(load) << (load.doubts.empty() ? "" : load.doubts[0]);
    }
    // Every other variable as the file holds it.
    EXPECT_EQ(loaded.sourceName(1), "Kasse 1");
    if (name != "KZAEHL") {
      EXPECT_EQ(loaded.KZAEHL.value(), 3);
    }
    if (name != "KM2") {
      EXPECT_EQ(loaded.rates[1].value(), 8);
    }
  }
}

// How the reading ended decides whether the file was wholly understood.
TEST_F(SystemDataTest, WhatIsLeftAfterTheLastEntry) {
  const std::string two = numEntry("KM2", 16) + textEntry("KAS1", "Kasse 1");
  std::string unknown = numEntry("KM3", 19);
  unknown[11] = '\xC1';  // type "A": its length is unknown
  const struct {
    const char* what;
    std::string file;
    const char* doubt;  // nullptr: understood
  } cases[] = {
      {"the end mark", two + '\x1A', nullptr},
      {"no end mark", two, nullptr},
      {"the end mark and a few bytes after it", two + std::string("\x1A\x1A\0\0", 4), nullptr},
      {"nothing at all", "", nullptr},
      {"a header cut short", two + numEntry("KM3", 19).substr(0, 20),
       "Eintrag 3 ist abgeschnitten: die Datei endet mitten darin."},
      {"an entry of unknown type", two + unknown + numEntry("KM1", 5) + '\x1A',
       "Eintrag 3 ist von unbekannter Art; was ab dort steht, blieb ungelesen."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("DAT.MEM", c.file);
    SystemData loaded;
    const SystemDataLoad load = loadSystemData(environment(), loaded, "DAT.MEM");
    if (c.doubt)
      EXPECT_EQ(load.doubts, std::vector<std::string>{cp437::lit(c.doubt)});
    else
      EXPECT_TRUE(load);
    if (!c.file.empty()) {
      EXPECT_EQ(loaded.sourceName(1), "Kasse 1");
    }
    EXPECT_EQ(loaded.rates[0].value(), 0) << "nothing after an unknown entry is read";
  }
}

// The old file is kept beside itself under the first free name, byte for
// byte, and no earlier copy is touched.
TEST_F(SystemDataTest, ACopyIsKeptUnderTheFirstFreeName) {
  const std::string old = numEntry("KM2", 250) + '\x1A';
  writeFile("DAT.MEM", old);
  EXPECT_EQ(keptCopyName("DAT.MEM", io::realFileSystem()), "DAT.MEM.ALT");
  EXPECT_EQ(keepCopyOf("DAT.MEM", io::realFileSystem()), "DAT.MEM.ALT");
  EXPECT_EQ(readFile("DAT.MEM.ALT"), old);
  writeFile("dat.mem.alt1", "earlier");  // names are compared without case
  writeFile("DAT.MEM", "second");
  EXPECT_EQ(keepCopyOf("DAT.MEM", io::realFileSystem()), "DAT.MEM.ALT2");
  EXPECT_EQ(readFile("DAT.MEM.ALT2"), "second");
  EXPECT_EQ(readFile("DAT.MEM.ALT"), old);
  EXPECT_EQ(readFile("dat.mem.alt1"), "earlier");
  EXPECT_EQ(readFile("DAT.MEM"), "second");
}

// The copy is made exclusively and for the owner alone: a link planted under
// a copy's name (even one that points nowhere) is passed by, never written
// through, and the settings do not become readable to others on the way.
TEST_F(SystemDataTest, ACopyFollowsNoLinkAndIsForTheOwnerAlone) {
  writeFile("DAT.MEM", "old bytes");
  ASSERT_EQ(::chmod("DAT.MEM", 0600), 0);
  std::filesystem::create_symlink("elsewhere", "DAT.MEM.ALT");
  EXPECT_EQ(keepCopyOf("DAT.MEM", io::realFileSystem()), "DAT.MEM.ALT1");
  EXPECT_FALSE(std::filesystem::exists("elsewhere"));
  EXPECT_TRUE(std::filesystem::is_symlink("DAT.MEM.ALT"));
  EXPECT_EQ(readFile("DAT.MEM.ALT1"), "old bytes");
  struct stat st {};
  ASSERT_EQ(::stat("DAT.MEM.ALT1", &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

// A copy that cannot be made completely is removed and reported: the caller
// then leaves DAT.MEM alone.
TEST_F(SystemDataTest, ACopyThatFailsLeavesNothingHalf) {
  writeFile("DAT.MEM", "old bytes");
  for (long n = 1; n <= 3; ++n) {  // create, write, sync
    SCOPED_TRACE(n);
    FailingFileSystem failing(io::realFileSystem(), n, ENOSPC);
    EXPECT_EQ(keepCopyOf("DAT.MEM", failing), std::nullopt);
    EXPECT_TRUE(failing.fired());
    EXPECT_FALSE(std::filesystem::exists("DAT.MEM.ALT"));
    EXPECT_EQ(readFile("DAT.MEM"), "old bytes");
  }
}

// An entry of no known type: what stood before it is loaded, and the answer
// tells the caller the file was not understood (so ENDE asks before it
// replaces it).
TEST_F(SystemDataTest, AnEntryOfUnknownTypeMarksTheFileNotUnderstood) {
  std::string file = numEntry("KM2", 16) + numEntry("KM3", 19);
  file[32 + 8 + 11] = '\xC1';  // KM3's type letter becomes "A"
  writeFile("DAT.MEM", file);
  const SystemDataLoad load = loadSystemData(environment(), sys, "DAT.MEM");
  EXPECT_FALSE(load);
  EXPECT_TRUE(load.read) << "the file was read; it holds something not understood";
  EXPECT_EQ(sys.rates[1].value(), 16);
  EXPECT_EQ(sys.rates[2].value(), 14);
}

TEST_F(SystemDataTest, UnreadableFileTakesTheOpenErrorPathAndDefaultsStay) {
  std::filesystem::create_directory("DAT.MEM");  // exists, but no file to read
  const SystemDataLoad load = loadSystemData(environment(), sys, "DAT.MEM");
  EXPECT_FALSE(load);
  EXPECT_FALSE(load.read);
  EXPECT_EQ(sys.rates[2].value(), 14);
}

TEST_F(SystemDataTest, AFailedSaveLeavesThePreviousFileIntact) {
  sys.sourceName(1) = "ALT";
  ASSERT_TRUE(saveSystemData(environment(), sys, "DAT.MEM"));
  const std::string old = readFile("DAT.MEM");
  sys.sourceName(1) = "NEU";
  for (long n = 1; n <= 4; ++n) {  // create, write, sync, rename
    SCOPED_TRACE(n);
    FailingFileSystem failing(io::realFileSystem(), n, ENOSPC);
    EXPECT_FALSE(saveSystemData(environment(), sys, "DAT.MEM", failing));
    EXPECT_TRUE(failing.fired());
    EXPECT_EQ(readFile("DAT.MEM"), old);
    for (const auto& e : std::filesystem::directory_iterator("."))
      EXPECT_EQ(e.path().filename(), "DAT.MEM");
  }
  FailingFileSystem failing(io::realFileSystem(), 5, ENOSPC);
  EXPECT_TRUE(saveSystemData(environment(), sys, "DAT.MEM", failing));
  EXPECT_FALSE(failing.fired());
  EXPECT_NE(readFile("DAT.MEM"), old);
}

TEST(SystemDataLookup, SourceNamesAndRates) {
  SystemData s;
  s.sourceName(3) = "K3";
  s.sourceName(8) = "B5";
  EXPECT_EQ(s.sourceName(3), "K3");
  EXPECT_EQ(s.sourceName(8), "B5");
  EXPECT_EQ(s.sourceName(9), "");
  s.sourceName(4) = "B1";
  EXPECT_EQ(s.sourceName(4), "B1");
  ASSERT_NE(s.rate(3), nullptr);
  EXPECT_EQ(s.rate(3)->value(), 14);
  EXPECT_EQ(s.rate(0), nullptr);
  EXPECT_EQ(s.rate(4), nullptr);
}

}  // namespace
}  // namespace tavo3::test
