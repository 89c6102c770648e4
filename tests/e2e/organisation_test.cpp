// End to end: the organisation data typed into the real program in a real
// terminal, saved at ENDE, and read back from DAT.MEM byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "support/app_fixture.h"
#include "support/tmux_driver.h"

namespace tavo3::test {
namespace {

struct MemEntry {
  char type = 0;
  int width = 0, decimals = 0;  // numeric entries
  std::string data;
};

// The entries of a memory-variable file by name.
std::map<std::string, MemEntry> readMem(const std::string& file) {
  std::map<std::string, MemEntry> out;
  std::size_t pos = 0;
  while (pos + 32 <= file.size()) {
    const char* h = file.data() + pos;
    std::string name(h, strnlen(h, 11));
    MemEntry e;
    e.type = static_cast<char>(h[11] & 0x7F);
    auto lo = static_cast<unsigned char>(h[16]);
    auto hi = static_cast<unsigned char>(h[17]);
    std::size_t len = 8;
    if (e.type == 'C') len = lo + 256u * hi;
    if (e.type == 'L') len = 1;
    if (e.type == 'N') e.width = lo, e.decimals = hi;
    pos += 32;
    if (pos + len > file.size()) break;
    e.data = file.substr(pos, len);
    pos += len;
    out[name] = e;
  }
  return out;
}

double numberOf(const MemEntry& e) {
  double v = 0;
  std::memcpy(&v, e.data.data(), sizeof v);
  return v;
}

std::string textOf(const MemEntry& e) {
  return e.data.empty() ? std::string() : e.data.substr(0, e.data.size() - 1);
}

TEST(OrganisationEndToEnd, RegistersAccountsAndRatesReachDatMem) {
  TempDir dir;
  TmuxSession::Options options;
  options.dir = dir.path();
  TmuxSession s(options);
  ASSERT_TRUE(s.waitFor("VERSION 1.21", 24)) << s.dump();
  s.sendKeys({"Space"});
  // First run: the notice, then the menu on "Organisationsdaten".
  ASSERT_TRUE(s.waitFor("Legen Sie Systemdaten fest!", 15)) << s.dump();
  s.sendKeys({"Space"});
  ASSERT_TRUE(s.waitFor("Organisationsdaten", 15, 54)) << s.dump();
  s.sendKeys({"Enter"});

  ASSERT_TRUE(s.waitFor("MWST-Sätze", 15, 60)) << s.dump();
  s.sendText("K");
  ASSERT_TRUE(s.waitFor("KASSEN", 7, 14)) << s.dump();
  s.sendText("2");
  s.sendKeys({"Enter"});

  ASSERT_TRUE(s.waitFor("  Konten  ", 14, 60)) << s.dump();
  s.sendKeys({"Down", "Enter"});
  ASSERT_TRUE(s.waitFor("KONTEN", 7, 14)) << s.dump();
  s.sendText("2");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Bezeichnung Konto 1 :", 17, 11)) << s.dump();
  s.sendText("Sparkasse Köln");
  s.sendKeys({"Enter"});
  ASSERT_TRUE(s.waitFor("Bezeichnung Konto 2 :", 17, 11)) << s.dump();
  s.sendText("postbank");
  s.sendKeys({"Enter"});

  ASSERT_TRUE(s.waitFor("MWST-Sätze", 15, 60)) << s.dump();
  s.sendText("M");
  ASSERT_TRUE(s.waitFor("MEHRWERTSTEUER", 7, 14)) << s.dump();
  s.sendText("5.5");
  s.sendKeys({"Enter"});
  s.sendText("7");
  s.sendKeys({"Enter"});
  s.sendText("19");
  s.sendKeys({"Enter"});

  ASSERT_TRUE(s.waitFor("MWST-Sätze", 15, 60)) << s.dump();
  s.sendText("Z");
  // Back in the main menu with the bar on "Organisationsdaten": one down is ENDE.
  ASSERT_TRUE(s.waitFor("ist Ihr Arbeitsbereich!", 6, 48)) << s.dump();
  s.sendKeys({"Down", "Enter"});
  ASSERT_EQ(s.waitExit(), 0) << s.dump();

  auto mem = readMem(readFile(dir.path() / "DAT.MEM"));
  ASSERT_EQ(mem.size(), 12u);
  EXPECT_EQ(textOf(mem["KAS1"]), "Kasse 1");
  EXPECT_EQ(textOf(mem["KAS2"]), "Kasse 2");
  EXPECT_EQ(textOf(mem["KAS3"]), "");
  EXPECT_EQ(textOf(mem["KON1"]), "SPARKASSE K\x94LN      ");
  EXPECT_EQ(textOf(mem["KON2"]), "POSTBANK            ");
  EXPECT_EQ(mem["KON1"].data.size(), 21u);
  for (const char* empty : {"KON3", "KON4", "KON5"})
    EXPECT_EQ(mem[empty].data, std::string(1, '\0'));
  const std::pair<const char*, double> rates[] = {{"KM1", 5.5}, {"KM2", 7}, {"KM3", 19}};
  for (auto [name, value] : rates) {
    SCOPED_TRACE(name);
    EXPECT_EQ(mem[name].type, 'N');
    EXPECT_DOUBLE_EQ(numberOf(mem[name]), value);
    EXPECT_EQ(mem[name].width, 12);
    EXPECT_EQ(mem[name].decimals, 1);
  }
}

}  // namespace
}  // namespace tavo3::test
