// DAT.MEM as the program writes and reads it: the first file byte for byte,
// entry sizes, foreign files, truncation, type mismatches and failures.
#include "data/system_data.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <filesystem>
#include <random>

#include "engine/storage/file_io.h"
#include "support/app_fixture.h"

namespace tavo3::test {
namespace {

// Shifts the bits out lowest byte first, so the result is little-endian whatever the host's byte
// order. For 1.0 (0x3FF0000000000000) that gives six zero bytes, then F0 and 3F.
std::string doubleBytes(double v) {
  auto u = std::bit_cast<std::uint64_t>(v);
  std::string s;
  for (int i = 0; i < 8; ++i)
    s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  return s;
}

// Builds one entry by hand, without the program's own writer, so that a mistake there cannot hide
// in the expected bytes. A 32-byte header comes first and the data follows it. The name may have
// at most 10 characters, because byte 11 holds the type.
std::string entry(const std::string& name, char type, int b16, int b17, const std::string& data,
                  std::mt19937* noise = nullptr) {
  std::string h(32, '\0');
  // Noise goes in before the fields are set, so it survives only in bytes the entry gives no
  // meaning to. A reader that depends on one of those being zero fails the test.
  if (noise)
    for (char& c : h)
      c = static_cast<char>((*noise)() % 256);
  h.replace(0, name.size(), name);
  h[name.size()] = '\0';
  // The type letter is stored with its high bit set: 'N' (0x4E) becomes 0xCE and 'C' (0x43)
  // becomes 0xC3.
  h[11] = static_cast<char>(static_cast<unsigned char>(type) | 0x80);
  h[16] = static_cast<char>(b16);
  h[17] = static_cast<char>(b17);
  return h + data;
}
std::string numEntry(const std::string& name, double v, int w = 10, int d = 0,
                     std::mt19937* noise = nullptr) {
  return entry(name, 'N', w, d, doubleBytes(v), noise);
}
// The length counts the closing NUL, so an empty text still has one data byte and its entry takes
// 33 bytes. Only byte 16 receives the length here, which limits these texts to 254 characters.
std::string textEntry(const std::string& name, const std::string& v,
                      std::mt19937* noise = nullptr) {
  return entry(name, 'C', static_cast<int>(v.size() + 1), 0, v + '\0', noise);
}

class SystemDataTest : public AppFixture {};

// The size follows from the entries: eight empty texts of 33 bytes, four numbers of 40 and the end
// byte, 264 + 160 + 1 = 425.
TEST_F(SystemDataTest, FirstFileIsExactly425KnownBytes) {
  ASSERT_TRUE(saveSystemData(con.environment(), sys, "DAT.MEM"));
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
  sys.KAS1 = "Kasse 1";
  sys.KON1 = "POSTBANK GIRO       ";             // 20 characters
  sys.KZAEHL = sys.KZAEHL + Number::integer(1);  // arithmetic: no width of its own
  sys.KM2 = Number(7.5, 4, 1);
  std::string b = systemDataBytes(sys);
  // KAS1 comes first: 32 + 8.
  EXPECT_EQ(b[16], 8);
  // The explicit length 8 keeps the NUL in the expected string; without it the literal would end
  // after "Kasse 1".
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
  // KZAEHL is the last entry, so it is found from the end: its 40 bytes and the end byte make 41.
  const std::size_t kz = b.size() - 41;
  EXPECT_EQ(b.substr(kz, 6), "KZAEHL");
  EXPECT_EQ(b[kz + 16], 10);
  EXPECT_EQ(b.substr(kz + 32, 8), doubleBytes(1));
  // Only the text lengths change the total: 7 more bytes for KAS1 and 20 for KON1. A number takes
  // 8 data bytes whatever its width.
  EXPECT_EQ(b.size(), 425u + 7 + 20);
}

TEST_F(SystemDataTest, SavedValuesLoadBackWithWidthsAndDecimals) {
  sys.KAS2 = "Kasse 2";
  sys.KON5 = "SPARKASSE";
  sys.KM1 = Number(16, 4, 1);
  sys.KZAEHL = Number::integer(25);
  ASSERT_TRUE(saveSystemData(con.environment(), sys, "DAT.MEM"));
  SystemData loaded;
  loaded.KM2 = Number::integer(99);  // overwritten by the file
  ASSERT_TRUE(loadSystemData(con.environment(), loaded, "DAT.MEM"));
  EXPECT_EQ(loaded.KAS2, "Kasse 2");
  EXPECT_EQ(loaded.KON5, "SPARKASSE");
  EXPECT_EQ(loaded.KAS1, "");
  EXPECT_EQ(loaded.KM1.value(), 16);
  EXPECT_EQ(loaded.KM1.width(), 4);
  EXPECT_EQ(loaded.KM1.decimals(), 1);
  EXPECT_EQ(loaded.KM2.value(), 7);
  EXPECT_EQ(loaded.KZAEHL.value(), 25);
  // Comparing the bytes also covers the fields, widths and decimals not checked one by one above.
  EXPECT_EQ(systemDataBytes(loaded), systemDataBytes(sys));
}

TEST_F(SystemDataTest, AFileWrittenElsewhereInAnotherOrderWithNoise) {
  std::mt19937 noise(99);
  // The unknown name XYZ has a known type, so the load must still succeed, unlike with an unknown
  // type letter.
  std::string file = numEntry("KZAEHL", 3, 10, 0, &noise) + textEntry("KON2", "BANK", &noise) +
                     numEntry("KM3", 19, 10, 0, &noise) + textEntry("KAS1", "Kasse 1", &noise) +
                     numEntry("KM1", 5.5, 5, 1, &noise) + textEntry("XYZ", "unknown", &noise) +
                     numEntry("KM2", 7, 10, 0, &noise) + '\x1A';
  writeFile("DAT.MEM", file);
  ASSERT_TRUE(loadSystemData(con.environment(), sys, "DAT.MEM"));
  EXPECT_EQ(sys.KZAEHL.value(), 3);
  EXPECT_EQ(sys.KON2, "BANK");
  EXPECT_EQ(sys.KM3.value(), 19);
  EXPECT_EQ(sys.KAS1, "Kasse 1");
  EXPECT_EQ(sys.KM1.value(), 5.5);
  EXPECT_EQ(sys.KM1.decimals(), 1);
  EXPECT_EQ(sys.KM2.value(), 7);
  EXPECT_EQ(sys.KON1, "");  // not in the file: keeps its default
}

TEST_F(SystemDataTest, TruncatedFileAndMismatchedTypesKeepDefaults) {
  std::string file =
      numEntry("KM2", 16) + textEntry("KM1", "sixteen") + numEntry("KAS1", 5) + numEntry("KM3", 19);
  // Each of the four entries has 40 bytes, so 150 of 160 remain. KM3 starts at 120 and keeps 30 of
  // its 32 header bytes; the load still answers true.
  file.resize(file.size() - 10);  // KM3 cut inside its header
  writeFile("DAT.MEM", file);
  ASSERT_TRUE(loadSystemData(con.environment(), sys, "DAT.MEM"));
  EXPECT_EQ(sys.KM2.value(), 16);
  EXPECT_EQ(sys.KM1.value(), 0);  // a text for a number: ignored
  EXPECT_EQ(sys.KAS1, "");        // a number for a text: ignored
  EXPECT_EQ(sys.KM3.value(), 14);
}

// An entry of no known type: what stood before it is loaded, and the answer
// tells the caller the file was not understood (so ENDE leaves it alone).
TEST_F(SystemDataTest, AnEntryOfUnknownTypeMarksTheFileNotUnderstood) {
  std::string file = numEntry("KM2", 16) + numEntry("KM3", 19);
  // The offset skips KM2's header and data (32 + 8) and lands on byte 11 of KM3's header. 0xC1 is
  // 'A' with the high bit set.
  file[32 + 8 + 11] = '\xC1';  // KM3's type letter becomes "A"
  writeFile("DAT.MEM", file);
  EXPECT_FALSE(loadSystemData(con.environment(), sys, "DAT.MEM"));
  EXPECT_EQ(sys.KM2.value(), 16);
  EXPECT_EQ(sys.KM3.value(), 14);
}

TEST_F(SystemDataTest, UnreadableFileTakesTheOpenErrorPathAndDefaultsStay) {
  // A directory of that name cannot be read as a file even by root, whom file permissions would
  // not stop.
  std::filesystem::create_directory("DAT.MEM");  // exists, but no file to read
  EXPECT_FALSE(loadSystemData(con.environment(), sys, "DAT.MEM"));
  EXPECT_EQ(sys.KM3.value(), 14);
}

TEST_F(SystemDataTest, AFailedSaveLeavesThePreviousFileIntact) {
  sys.KAS1 = "ALT";
  ASSERT_TRUE(saveSystemData(con.environment(), sys, "DAT.MEM"));
  const std::string old = readFile("DAT.MEM");
  sys.KAS1 = "NEU";
  // Each round lets a different step of the save fail. Whichever it is, the old bytes must remain
  // and no temporary file may stay beside them.
  for (long n = 1; n <= 4; ++n) {  // create, write, sync, rename
    SCOPED_TRACE(n);
    io::FailingFileSystem failing(io::realFileSystem(), n, ENOSPC);
    EXPECT_FALSE(saveSystemData(con.environment(), sys, "DAT.MEM", failing));
    EXPECT_TRUE(failing.fired());
    EXPECT_EQ(readFile("DAT.MEM"), old);
    for (const auto& e : std::filesystem::directory_iterator("."))
      EXPECT_EQ(e.path().filename(), "DAT.MEM");
  }
  // A fifth operation is never reached, which shows that the loop above covered every step that
  // can be made to fail. If saving gains a step, this part fails and the loop's bound must grow
  // with it.
  io::FailingFileSystem failing(io::realFileSystem(), 5, ENOSPC);
  EXPECT_TRUE(saveSystemData(con.environment(), sys, "DAT.MEM", failing));
  EXPECT_FALSE(failing.fired());
  EXPECT_NE(readFile("DAT.MEM"), old);
}

// Source numbers run through the registers first and then the accounts: 3 is KAS3, 4 is KON1 and 8
// is KON5. A number past the end gives an empty name, while a rate outside 1 to 3 gives a null
// pointer that callers must check.
TEST(SystemDataLookup, SourceNamesAndRates) {
  SystemData s;
  s.KAS3 = "K3";
  s.KON5 = "B5";
  EXPECT_EQ(s.sourceName(3), "K3");
  EXPECT_EQ(s.sourceName(8), "B5");
  EXPECT_EQ(s.sourceName(9), "");
  // The name is returned by reference, so assigning to it changes the field itself.
  s.sourceName(4) = "B1";
  EXPECT_EQ(s.KON1, "B1");
  ASSERT_NE(s.rate(3), nullptr);
  EXPECT_EQ(s.rate(3)->value(), 14);
  EXPECT_EQ(s.rate(0), nullptr);
  EXPECT_EQ(s.rate(4), nullptr);
}

}  // namespace
}  // namespace tavo3::test
