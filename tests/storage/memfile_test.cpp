// The memory-variable file at byte level: every type both ways, the bytes
// without meaning, and where reading stops.
#include "storage/memfile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

namespace tavo3::memfile {
namespace {

// Builds the 32 bytes that stand before an entry's value. The name takes bytes 0 to 10 and a zero
// ends it: "KM2" fills 0 to 2, the zero goes to 3, and the filler runs on from 4. A name of 11 or
// more characters gets no zero.
std::string header(const std::string& name, std::uint8_t type, std::uint8_t b16, std::uint8_t b17,
                   char filler = '\0') {
  std::string h(32, filler);
  for (std::size_t i = 0; i < 11; ++i)
    h[i] = i < name.size() ? name[i] : (i == name.size() ? '\0' : filler);
  h[11] = static_cast<char>(type);
  h[16] = static_cast<char>(b16);
  h[17] = static_cast<char>(b17);
  return h;
}

// Takes the bytes out by shifting, lowest first, so the expected text is the same whatever byte
// order the machine uses.
std::string doubleBytes(double v) {
  auto u = std::bit_cast<std::uint64_t>(v);
  std::string s;
  for (int i = 0; i < 8; ++i)
    s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  return s;
}

TEST(MemFile, AllTypesWriteAndReadBack) {
  std::vector<Entry> in(4);
  in[0].name = "ZAHL";
  in[0].type = 'N';
  in[0].number = 12.5;
  in[0].width = 12;
  in[0].decimals = 2;
  in[1].name = "NAME";
  in[1].type = 'C';
  in[1].text = "Kasse 1";
  in[2].name = "TAG";
  in[2].type = 'D';
  in[2].date = Date::fromJulian(2451545);
  in[3].name = "JA";
  in[3].type = 'L';
  in[3].logical = true;
  std::string bytes = serialize(in);
  // Ascending names: JA, NAME, TAG, ZAHL; sizes 33, 40, 40, 40 and the end mark.
  ASSERT_EQ(bytes.size(), 33u + 40 + 40 + 40 + 1);
  EXPECT_EQ(bytes.substr(0, 3), std::string("JA\0", 3));
  // The type byte is the letter with its top bit set: 'L' is 0x4C and becomes 0xCC, 'C' becomes
  // 0xC3 and 'N' 0xCE.
  EXPECT_EQ(static_cast<unsigned char>(bytes[11]), 0xCC);
  EXPECT_EQ(bytes.substr(33, 5), std::string("NAME\0", 5));
  EXPECT_EQ(static_cast<unsigned char>(bytes[33 + 11]), 0xC3);
  // For text, byte 16 is the low byte of the stored length, which counts the closing zero: the
  // seven characters of "Kasse 1" give 8.
  EXPECT_EQ(bytes[33 + 16], 8);
  EXPECT_EQ(bytes.substr(33 + 32, 8), std::string("Kasse 1\0", 8));
  // TAG starts at 33 + 40 = 73, and its value is the day number as a double, not a date text.
  EXPECT_EQ(bytes.substr(73 + 32, 8), doubleBytes(2451545));
  EXPECT_EQ(static_cast<unsigned char>(bytes[113 + 11]), 0xCE);
  EXPECT_EQ(bytes[113 + 16], 12);
  EXPECT_EQ(bytes[113 + 17], 2);
  EXPECT_EQ(bytes.back(), 0x1A);

  // The entries come back in the order of the file, so JA, written from in[3], is now out[0].
  auto out = parse(bytes);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].name, "JA");
  EXPECT_TRUE(out[0].logical);
  EXPECT_EQ(out[1].text, "Kasse 1");
  EXPECT_EQ(out[2].date, Date::fromJulian(2451545));
  EXPECT_EQ(out[3].number, 12.5);
  EXPECT_EQ(out[3].width, 12);
  EXPECT_EQ(out[3].decimals, 2);
}

TEST(MemFile, ReaderIgnoresMeaninglessBytesAndReadsOddValues) {
  struct Case {
    const char* what;
    std::string bytes;
    char type;
    std::function<void(const Entry&)> check;
  };
  std::mt19937 rng(7);
  // Yields 1 to 255 and no zero. A zero here would end the name early and hide a reader that runs
  // on past the real end.
  auto noise = [&] { return static_cast<char>(rng() % 255 + 1); };
  // Lengths above 255 need both header bytes: for 300 characters and the zero, 301 & 0xFF is 45
  // and byte 17 is 1, so 1 * 256 + 45 = 301.
  const std::vector<Case> cases{
      {"logical byte 2 is true", header("L", 0xCC, 1, 0) + std::string(1, '\x02'), 'L',
       [](const Entry& e) { EXPECT_TRUE(e.logical); }},
      {"logical byte 0 is false", header("L", 0xCC, 1, 0) + std::string(1, '\0'), 'L',
       [](const Entry& e) { EXPECT_FALSE(e.logical); }},
      {"date 1E+99 is empty", header("D", 0xC4, 1, 0) + doubleBytes(1e99), 'D',
       [](const Entry& e) { EXPECT_TRUE(e.date.empty()); }},
      {"date 0 is empty", header("D", 0xC4, 1, 0) + doubleBytes(0), 'D',
       [](const Entry& e) { EXPECT_TRUE(e.date.empty()); }},
      {"noise after the name and in the free bytes",
       header("KM2", 0xCE, 5, 1, noise()) + doubleBytes(7.5), 'N',
       [](const Entry& e) {
         EXPECT_EQ(e.name, "KM2");
         EXPECT_EQ(e.number, 7.5);
         EXPECT_EQ(e.width, 5);
         EXPECT_EQ(e.decimals, 1);
       }},
      {"lower-case name", header("km3", 0xCE, 10, 0) + doubleBytes(14), 'N',
       [](const Entry& e) { EXPECT_EQ(e.name, "KM3"); }},
      {"empty text", header("KAS1", 0xC3, 1, 0) + std::string(1, '\0'), 'C',
       [](const Entry& e) { EXPECT_EQ(e.text, ""); }},
      {"text of 300 bytes", header("T", 0xC3, 301 & 0xFF, 1) + std::string(300, 'x') + '\0', 'C',
       [](const Entry& e) { EXPECT_EQ(e.text, std::string(300, 'x')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = parse(c.bytes + '\x1A');
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, c.type);
    c.check(out[0]);
  }
}

TEST(MemFile, ReadingStopsAtTheFirstIncompleteEntry) {
  std::string two =
      header("A", 0xCE, 10, 0) + doubleBytes(1) + header("B", 0xCE, 10, 0) + doubleBytes(2);
  for (std::size_t cut = 0; cut <= two.size(); ++cut) {
    // Preset to an ending that no cut expects, so the check below fails if parse leaves it unset.
    Ending ending = Ending::UnknownType;
    auto out = parse(std::string_view(two).substr(0, cut), &ending);
    // Each entry is 32 + 8 = 40 bytes. A cut at 79 leaves the second one a byte short, so just the
    // first counts.
    std::size_t expected = cut >= 80 ? 2 : cut >= 40 ? 1 : 0;
    EXPECT_EQ(out.size(), expected) << "cut at " << cut;
    // Only a cut between entries leaves nothing unread.
    const bool between = cut == 0 || cut == 40 || cut == 80;
    EXPECT_EQ(ending, between ? Ending::Complete : Ending::CutShort) << "cut at " << cut;
  }
  Ending ending = Ending::CutShort;
  parse(two + '\x1A', &ending);
  EXPECT_EQ(ending, Ending::Complete) << "the end mark is no cut entry";
  // A type this format does not have: its length is unknown, reading stops.
  auto out = parse(header("A", 0xCE, 10, 0) + doubleBytes(1) + header("X", 0xD8, 4, 0) + "abcd" +
                       header("B", 0xCE, 10, 0) + doubleBytes(2),
                   &ending);
  // B is whole but lies behind the unknown entry. Without a length for X there is no way to tell
  // where B begins.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].name, "A");
  EXPECT_EQ(ending, Ending::UnknownType);
}

}  // namespace
}  // namespace tavo3::memfile
