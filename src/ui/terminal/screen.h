// Screen: 25 x 80 cells (a code page 437 byte and an attribute), the cursor
// and the current colour setting. Pure data: it never talks to a terminal.
// Rectangles that are inverted or reach past row 24 / column 79 are not drawn.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/color.h"

namespace tavo3 {

constexpr int kRows = 25;
constexpr int kCols = 80;

struct Cell {
  std::uint8_t ch = ' ';
  Attr attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// A saved rectangle of cells (the whole screen or a region).
struct ScreenImage {
  int top = 0, left = 0, bottom = -1, right = -1;
  std::vector<Cell> cells;
};

class Screen {
 public:
  Screen();

  // Text in code page 437 from (r, c) in the standard colour; clipped at the
  // right edge. The cursor stands after it.
  void write(int r, int c, std::string_view text);
  // Same, in a given attribute; the cursor moves the same way.
  void writeAttr(int r, int c, std::string_view text, Attr attr);

  void clearLine(int r, int c);  // (r, c) to the end of row r
  void clearArea(int r, int c);  // (r, c) to (24, 79)
  void clearScreen();            // everything, cursor to (0, 0)
  void clearRect(int t, int l, int b, int r);
  void frame(int t, int l, int b, int r);  // single line, inside unchanged
  // 8 characters: corners and sides clockwise from top-left; a 9th fills.
  void box(int t, int l, int b, int r, std::string_view frameChars);

  ScreenImage save() const;
  ScreenImage saveRegion(int t, int l, int b, int r) const;
  void restore(const ScreenImage& image);

  const Cell& at(int r, int c) const { return cells_[r * kCols + c]; }
  Cell& at(int r, int c) { return cells_[r * kCols + c]; }
  // The text of a row (code page 437 bytes), for tests and diagnostics.
  std::string rowText(int r) const;
  std::string text(int r, int c, int len) const;

  int row() const { return row_; }
  int col() const { return col_; }
  void setCursor(int r, int c) {
    row_ = r;
    col_ = c;
  }
  bool cursorVisible() const { return cursorVisible_; }
  void setCursorVisible(bool on) { cursorVisible_ = on; }

  ColorSetting& color() { return color_; }
  const ColorSetting& color() const { return color_; }

 private:
  std::array<Cell, kRows * kCols> cells_{};
  int row_ = 0, col_ = 0;
  bool cursorVisible_ = false;
  ColorSetting color_;
};

bool rectValid(int t, int l, int b, int r);

}  // namespace tavo3
