// The 26th deletion in a real terminal: a shop whose DAT.MEM counts 24
// deletions since the last reorganisation. The 25th deletion only marks its
// booking in the file; the 26th removes every marked booking, of every
// source and direction, rebuilds the index and starts the count again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/storage_context.h"
#include "support/story_helpers.h"
#include "support/tmux_driver.h"

namespace tavo3 {
namespace {

using test::BookingSpec;
using test::readDbf;
using test::Shop;
using test::TmuxSession;

TEST(StoryE2E, TheTwentySixthDeletionReorganisesTheTable) {
  test::TempDir dir;
  SystemData sys;
  sys.KZAEHL = Number::integer(24);
  sys.sourceName(1) = "Kasse 1";
  sys.sourceName(2) = "Kasse 2";
  test::writeSystemData(dir.path(), sys);
  test::writeBookings(dir.path(), {
                                      {1991, 3, 1, 1, "A", 10, 10, 0, 1},
                                      {1991, 3, 2, 1, "B", 20, 20, 0, 1},
                                      {1991, 2, 15, 2, "KASSE 2 ALT", 5, 5, 0, 1, true},
                                      {1991, 3, 3, 1, "C", 30, 30, 0, 1},
                                      {1991, 3, 4, 1, "D", 40, 40, 0, 1},
                                      {1991, 3, 5, 1, "E", 50, 50, 0, 1},
                                      {1991, 3, 2, 1, "AUSGABE", -8, -8, 0, 1},
                                  });

  TmuxSession s(dir.path());
  Shop shop(s);
  shop.start(false);
  shop.openFolder(true, 1);
  ASSERT_EQ(shop.shownDate(), "05.03.91");

  // The 25th: the last booking goes, the one before it shows, and the file
  // holds the mark at once.
  shop.deleteCurrent("j");
  EXPECT_EQ(shop.shownDate(), "04.03.91");
  {
    const auto img = readDbf(dir.path() / "EA.DBF");
    ASSERT_EQ(img.count, 7u);
    EXPECT_EQ(img.booking(5).flag, '*');
    EXPECT_EQ(img.booking(2).flag, '*');
    EXPECT_EQ(img.booking(1).flag, ' ');
  }

  // The 26th: the folder then shows its second booking.
  shop.searchDate("020391");
  ASSERT_EQ(shop.shownText(), "B                   ");
  shop.deleteCurrent("j");
  EXPECT_EQ(shop.shownDate(), "03.03.91");
  shop.command('-');
  EXPECT_EQ(shop.shownDate(), "01.03.91");
  shop.command('-');
  EXPECT_EQ(shop.shownDate(), "04.03.91");
  shop.closeFolder(true);

  // The expense of the same register survived, found through the new index.
  shop.openFolder(false, 1);
  EXPECT_EQ(shop.shownDate(), "02.03.91");
  EXPECT_EQ(shop.shownAmount(), "       -8.00");
  shop.closeFolder(false);
  ASSERT_EQ(shop.ende(), 0) << s.stderrText();

  const auto img = readDbf(dir.path() / "EA.DBF");
  EXPECT_TRUE(img.complete()) << "size " << img.size;
  ASSERT_EQ(img.count, 4u);
  const std::vector<std::string> left = {"A", "C", "D", "AUSGABE"};
  for (std::size_t i = 0; i < left.size(); ++i) {
    EXPECT_EQ(img.booking(i).flag, ' ') << i;
    EXPECT_EQ(img.booking(i).text.substr(0, left[i].size() + 1), left[i] + " ") << i;
  }
  EXPECT_EQ(test::readMem(dir.path() / "DAT.MEM").at("KZAEHL").number(), 0.0);
}

}  // namespace
}  // namespace tavo3
