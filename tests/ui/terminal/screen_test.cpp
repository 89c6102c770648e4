// Screen: positioned output, clearing, frames and boxes, save and restore,
// and the refusal of rectangles outside the grid.
#include "ui/terminal/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tavo3 {
namespace {

// The tests draw on one Screen and read the cells back with at() and text(). fill() changes cells
// only, not the current colour or the cursor, so a colour set early in a test still holds after a
// later fill().
class ScreenTest : public ::testing::Test {
 protected:
  // Every cell 'x' in attribute 0x42, so untouched cells are easy to see.
  void fill() {
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c)
        s.at(r, c) = Cell{'x', 0x42};
  }
  // Compares cells only: two screens with different cursors or current colours still count as the
  // same.
  bool same(const Screen& a, const Screen& b) {
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c)
        if (!(a.at(r, c) == b.at(r, c))) return false;
    return true;
  }
  Screen s;
};

TEST_F(ScreenTest, WriteInStandardColourCursorAfterText) {
  s.color().set("W/B,/BG");
  s.write(3, 5, "abc");
  EXPECT_EQ(s.text(3, 4, 5), " abc ");
  EXPECT_EQ(s.at(3, 5).attr, 0x17);
  EXPECT_EQ(s.at(3, 7).attr, 0x17);
  // The text takes columns 5 to 7; column 8 keeps its old attribute although the cursor now stands
  // there.
  EXPECT_EQ(s.at(3, 8).attr, 0x07);
  EXPECT_EQ(s.row(), 3);
  EXPECT_EQ(s.col(), 8);
  s.writeAttr(4, 0, "de", 0x30);
  EXPECT_EQ(s.at(4, 1), (Cell{'e', 0x30}));
  EXPECT_EQ(s.col(), 2);
  // An empty text still moves the cursor to its start.
  s.write(5, 9, "");
  EXPECT_EQ(s.row(), 5);
  EXPECT_EQ(s.col(), 9);
}

TEST_F(ScreenTest, WriteClipsAtColumn79) {
  fill();
  s.write(0, 77, "abcdef");
  EXPECT_EQ(s.text(0, 76, 4), "xabc");
  EXPECT_EQ(s.text(1, 0, 3), "xxx") << "nothing wraps to the next row";
  s.write(24, 79, "Z!");
  EXPECT_EQ(s.at(24, 79).ch, 'Z');
  s.write(25, 0, "gone");  // below the screen: nothing drawn
  s.write(-1, 0, "gone");
  for (int r = 0; r < kRows; ++r)
    EXPECT_EQ(s.rowText(r).find("gone"), std::string::npos);
}

TEST_F(ScreenTest, ClearingUsesStandardColour) {
  fill();
  s.color().set("W/B");
  s.clearLine(5, 10);
  EXPECT_EQ(s.at(5, 9), (Cell{'x', 0x42}));
  for (int c = 10; c < kCols; ++c)
    ASSERT_EQ(s.at(5, c), (Cell{' ', 0x17})) << c;
  EXPECT_EQ(s.at(6, 10).ch, 'x');
  EXPECT_EQ(s.row(), 5);
  EXPECT_EQ(s.col(), 10);

  fill();
  s.clearArea(20, 40);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      ASSERT_EQ(s.at(r, c).ch, r >= 20 && c >= 40 ? ' ' : 'x') << r << "," << c;

  fill();
  s.clearArea(0, 0);
  for (int r = 0; r < kRows; ++r)
    ASSERT_EQ(s.rowText(r), std::string(80, ' '));

  fill();
  // The cursor leaves the origin first, so the 0,0 checked below can only come from clearScreen().
  s.setCursor(7, 7);
  s.clearScreen();
  for (int r = 0; r < kRows; ++r)
    ASSERT_EQ(s.rowText(r), std::string(80, ' '));
  EXPECT_EQ(s.at(24, 79).attr, 0x17);
  EXPECT_EQ(s.row(), 0);
  EXPECT_EQ(s.col(), 0);

  fill();
  // The order is top, left, bottom, right with both ends included: rows 2 to 4, columns 3 to 6.
  s.clearRect(2, 3, 4, 6);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 9; ++c)
      ASSERT_EQ(s.at(r, c).ch, r >= 2 && r <= 4 && c >= 3 && c <= 6 ? ' ' : 'x') << r << "," << c;
}

TEST_F(ScreenTest, FrameDrawsSingleLineAndLeavesInside) {
  fill();
  s.frame(2, 3, 5, 10);
  EXPECT_EQ(s.text(2, 3, 8), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
  // The escape \xB3 ends before 'x' because that is no hex digit; a filler such as 'a' would be
  // read as part of it.
  EXPECT_EQ(s.text(3, 3, 8), "\xB3xxxxxx\xB3");
  EXPECT_EQ(s.text(4, 3, 8), "\xB3xxxxxx\xB3");
  EXPECT_EQ(s.text(5, 3, 8), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
  EXPECT_EQ(s.at(2, 2).ch, 'x');
  EXPECT_EQ(s.at(6, 3).ch, 'x');
  EXPECT_EQ(s.at(2, 11).ch, 'x');
  EXPECT_EQ(s.at(2, 3).attr, 0x07);
}

TEST_F(ScreenTest, BoxCharacterOrderAndFill) {
  fill();
  // The characters run clockwise from the top left corner: 1 corner, 2 top, 3 corner, 4 right, 5
  // corner, 6 bottom, 7 corner, 8 left. With only eight of them the inside stays as it was.
  s.box(1, 1, 4, 5, "12345678");
  EXPECT_EQ(s.text(1, 1, 5), "12223");
  EXPECT_EQ(s.text(2, 1, 5), "8xxx4");
  EXPECT_EQ(s.text(3, 1, 5), "8xxx4");
  EXPECT_EQ(s.text(4, 1, 5), "76665");

  fill();
  s.color().set("GR+/B");
  // A ninth character fills the inside, here in GR+/B, which is 0x1E.
  s.box(1, 1, 4, 5, "123456789");
  EXPECT_EQ(s.text(2, 1, 5), "89994");
  EXPECT_EQ(s.text(3, 1, 5), "89994");
  EXPECT_EQ(s.at(2, 2).attr, 0x1E);
  EXPECT_EQ(s.at(0, 0).ch, 'x');
}

TEST_F(ScreenTest, RectanglesOutsideOrInvertedAreNotDrawn) {
  struct Rect {
    int t, l, b, r;
  };
  // The first two are inverted, by row and by column; the others reach one past an edge (row 25,
  // column 80, or -1). The last one starts on a valid cell, so a check of the top left corner
  // alone would let it through.
  const Rect bad[] = {{17, 40, 16, 65}, {5, 50, 10, 40}, {20, 0, 25, 10}, {0, 70, 5, 80},
                      {-1, 0, 5, 5},    {0, -1, 5, 5},   {24, 79, 24, 80}};
  // The last entry covers two calls: saveRegion() must accept a bad rectangle, and restoring its
  // image must change nothing.
  const std::function<void(Screen&, const Rect&)> ops[] = {
      [](Screen& sc, const Rect& x) { sc.clearRect(x.t, x.l, x.b, x.r); },
      [](Screen& sc, const Rect& x) { sc.frame(x.t, x.l, x.b, x.r); },
      [](Screen& sc, const Rect& x) { sc.box(x.t, x.l, x.b, x.r, "123456789"); },
      [](Screen& sc, const Rect& x) { sc.restore(sc.saveRegion(x.t, x.l, x.b, x.r)); },
  };
  fill();
  const Screen before = s;
  for (const auto& rect : bad)
    for (std::size_t op = 0; op < std::size(ops); ++op) {
      ops[op](s, rect);
      ASSERT_TRUE(same(s, before))
          << "op " << op << " on " << rect.t << "," << rect.l << "," << rect.b << "," << rect.r;
    }
  // The edges themselves are inside.
  EXPECT_TRUE(rectValid(0, 0, 24, 79));
  // A single cell is a valid rectangle, with top equal to bottom and left equal to right.
  EXPECT_TRUE(rectValid(24, 79, 24, 79));
  s.clearRect(0, 0, 24, 79);
  EXPECT_EQ(s.at(24, 79).ch, ' ');
}

TEST_F(ScreenTest, SaveAndRestoreScreenAndRegion) {
  fill();
  s.writeAttr(3, 3, "keep", 0x1F);
  const ScreenImage whole = s.save();
  EXPECT_EQ(whole.cells.size(), 2000u);
  // Columns 2 to 6 take in one 'x' and the four letters of "keep"; column 7 is the first one
  // outside.
  const ScreenImage region = s.saveRegion(2, 2, 4, 6);

  s.clearScreen();
  s.write(0, 0, "outside");
  s.restore(region);
  EXPECT_EQ(s.text(3, 2, 5), "xkeep");
  EXPECT_EQ(s.at(3, 3).attr, 0x1F);
  EXPECT_EQ(s.text(3, 7, 1), " ") << "cells outside the region stay as they were";
  EXPECT_EQ(s.text(0, 0, 7), "outside");

  s.restore(whole);
  // Built on a new Screen instead of copied from s, so the comparison does not rest on save()
  // itself.
  const Screen expected = [&] {
    Screen e;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c)
        e.at(r, c) = Cell{'x', 0x42};
    e.writeAttr(3, 3, "keep", 0x1F);
    return e;
  }();
  EXPECT_TRUE(same(s, expected));
}

}  // namespace
}  // namespace tavo3
