// The organisation menu against that of the build before the cash entry:
// only the rows of the new entry, ZURÜCK and the frame's lower edge (16 to
// 18) may differ. The earlier build's screen is kept in
// tests/fixtures/screens_before; this file built in such a tree with
// TAVO3_WRITE_SCREENS=<dir> writes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/organisation/organisation.h"
#include "support/run_context.h"
#include "support/screen_dump.h"
#include "support/temp_dir.h"

namespace tavo3::test {
namespace {

namespace fs = std::filesystem;

class MenuBeforeAfter : public RunFixture {};

TEST_F(MenuBeforeAfter, DiffersOnlyInTheRowsOfTheNewEntry) {
  sys.sourceName(1) = "Kasse 1";
  // The menu as first shown, and with the bar on ZURÜCK after a cancelled
  // register dialog (K, Esc) and a move up from the first prompt.
  term.mark().type("K").key(Key::kEsc).key(Key::kUp).mark().key(Key::kEnter);
  organisationMenu(app);
  ASSERT_EQ(term.marked().size(), 2u);
  for (std::size_t i = 0; i < term.marked().size(); ++i) {
    SCOPED_TRACE(i);
    const std::string file = "organisation_menu_" + std::to_string(i) + ".txt";
    if (const char* out = std::getenv("TAVO3_WRITE_SCREENS")) {
      writeFile(fs::path(out) / file, screenDumpText(term.marked()[i]));
      continue;
    }
    const ScreenRows before =
        parseScreenDump(readFile(fs::path(TAVO3_FIXTURES) / "screens_before" / file));
    const ScreenRows after = screenRows(term.marked()[i]);
    ASSERT_EQ(before.text.size(), static_cast<std::size_t>(kRows));
    for (int r = 0; r < kRows; ++r) {
      if (r >= 16 && r <= 18) continue;
      EXPECT_EQ(after.text[r], before.text[r]) << "row " << r;
      EXPECT_EQ(after.attrs[r], before.attrs[r]) << "row " << r;
    }
    // What the menu's frame held on rows 16 and 17 stands one row lower, the
    // bar with it.
    for (int r = 16; r <= 17; ++r) {
      EXPECT_EQ(cp437::lit(after.text[r + 1]).substr(59, 12),
                cp437::lit(before.text[r]).substr(59, 12))
          << r;
      EXPECT_EQ(after.attrs[r + 1].substr(118, 24), before.attrs[r].substr(118, 24)) << r;
    }
    // Outside the menu's frame (columns 59 to 70) rows 16 to 18 are as before.
    for (int r = 16; r <= 18; ++r) {
      const std::string was = cp437::lit(before.text[r]), is = cp437::lit(after.text[r]);
      ASSERT_EQ(was.size(), is.size());
      EXPECT_EQ(is.substr(0, 59) + is.substr(71), was.substr(0, 59) + was.substr(71)) << r;
      EXPECT_EQ(after.attrs[r].substr(0, 118) + after.attrs[r].substr(142),
                before.attrs[r].substr(0, 118) + before.attrs[r].substr(142))
          << r;
    }
  }
  const Screen& first = term.marked()[0];
  EXPECT_EQ(cp437::toUtf8(first.text(16, 59, 12)), "│ Bestand  │");
}

}  // namespace
}  // namespace tavo3::test
