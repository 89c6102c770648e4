// Screen: drawing operations on the 25 x 80 cell grid. Nothing here talks to
// a terminal; a rectangle outside the grid or upside down is refused whole,
// so a caller's bad coordinates never smear half a frame over the screen.
#include "ui/terminal/screen.h"

#include <algorithm>

namespace tavo3 {

// All four edges are inclusive: a single cell (t == b, l == r) is valid, and the largest rectangle
// is 0, 0, 24, 79.
bool rectValid(int t, int l, int b, int r) {
  return t >= 0 && l >= 0 && b >= t && r >= l && b < kRows && r < kCols;
}

Screen::Screen() = default;

void Screen::write(int r, int c, std::string_view text) {
  writeAttr(r, c, text, color_.standard());
}

// Clips the text cell by cell but advances the cursor by its full length. "ABCD" at column -2
// shows C and D in columns 0 and 1 and sets column 2; at column 78 it shows A and B and sets
// column 80, one past the last cell. A row off the grid draws nothing, yet the cursor is still
// set.
void Screen::writeAttr(int r, int c, std::string_view text, Attr attr) {
  if (r >= 0 && r < kRows) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      long col = static_cast<long>(c) + static_cast<long>(i);
      if (col >= kCols) break;
      if (col < 0) continue;
      at(r, static_cast<int>(col)) = Cell{static_cast<std::uint8_t>(text[i]), attr};
    }
  }
  long after = static_cast<long>(c) + static_cast<long>(text.size());
  setCursor(r, static_cast<int>(std::min<long>(after, kCols)));
}

void Screen::clearLine(int r, int c) {
  if (r < 0 || r >= kRows || c < 0 || c >= kCols) return;
  for (int col = c; col < kCols; ++col)
    at(r, col) = Cell{' ', color_.standard()};
  setCursor(r, c);
}

// clearRect() would refuse a bad corner by itself; the check here also keeps the cursor from
// moving then.
void Screen::clearArea(int r, int c) {
  if (!rectValid(r, c, kRows - 1, kCols - 1)) return;
  clearRect(r, c, kRows - 1, kCols - 1);
  setCursor(r, c);
}

void Screen::clearScreen() {
  clearRect(0, 0, kRows - 1, kCols - 1);
  setCursor(0, 0);
}

// Leaves the cursor alone; callers that want it moved do so afterwards.
void Screen::clearRect(int t, int l, int b, int r) {
  if (!rectValid(t, l, b, r)) return;
  for (int row = t; row <= b; ++row)
    for (int col = l; col <= r; ++col)
      at(row, col) = Cell{' ', color_.standard()};
}

void Screen::frame(int t, int l, int b, int r) {
  // ┌─┐│┘─└│ in code page 437
  static const char kSingle[] = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
  box(t, l, b, r, std::string_view(kSingle, 8));
}

// The characters run clockwise from the top left corner: corner, top, corner, right side, corner,
// bottom, corner, left side. A ninth fills the inside; with eight or fewer the inside keeps what
// it showed.
void Screen::box(int t, int l, int b, int r, std::string_view frameChars) {
  if (!rectValid(t, l, b, r)) return;
  auto ch = [&](std::size_t i) -> std::uint8_t {
    // A short frame string leaves the missing parts blank.
    return i < frameChars.size() ? static_cast<std::uint8_t>(frameChars[i]) : ' ';
  };
  const Attr a = color_.standard();
  if (frameChars.size() >= 9)
    for (int row = t + 1; row < b; ++row)
      for (int col = l + 1; col < r; ++col)
        at(row, col) = Cell{ch(8), a};
  for (int col = l + 1; col < r; ++col) {
    at(t, col) = Cell{ch(1), a};
    at(b, col) = Cell{ch(5), a};
  }
  for (int row = t + 1; row < b; ++row) {
    at(row, r) = Cell{ch(3), a};
    at(row, l) = Cell{ch(7), a};
  }
  // In a box one row or one column thick the corners share cells and the later write wins: a
  // single cell ends up with character 6, the bottom left corner.
  at(t, l) = Cell{ch(0), a};
  at(t, r) = Cell{ch(2), a};
  at(b, r) = Cell{ch(4), a};
  at(b, l) = Cell{ch(6), a};
}

ScreenImage Screen::save() const {
  return saveRegion(0, 0, kRows - 1, kCols - 1);
}

// A refused rectangle gives an image without cells. restore() ignores such an image, since any
// valid rectangle needs at least one.
ScreenImage Screen::saveRegion(int t, int l, int b, int r) const {
  ScreenImage img;
  if (!rectValid(t, l, b, r)) return img;
  img.top = t, img.left = l, img.bottom = b, img.right = r;
  img.cells.reserve(static_cast<std::size_t>((b - t + 1) * (r - l + 1)));
  for (int row = t; row <= b; ++row)
    for (int col = l; col <= r; ++col)
      img.cells.push_back(at(row, col));
  return img;
}

void Screen::restore(const ScreenImage& img) {
  if (!rectValid(img.top, img.left, img.bottom, img.right)) return;
  const auto w = static_cast<std::size_t>(img.right - img.left + 1);
  const auto h = static_cast<std::size_t>(img.bottom - img.top + 1);
  // Keeps the loop below from reading past the end when the cells do not match the edges.
  if (img.cells.size() != w * h) return;
  // Cells are taken row by row, left to right, the order in which saveRegion() stored them.
  std::size_t i = 0;
  for (int row = img.top; row <= img.bottom; ++row)
    for (int col = img.left; col <= img.right; ++col)
      at(row, col) = img.cells[i++];
}

std::string Screen::rowText(int r) const {
  return text(r, 0, kCols);
}

// Returns only the columns on the grid, so the result can be shorter than `len`: column -2 with
// length 5 gives the three characters of columns 0 to 2. Colours are dropped.
std::string Screen::text(int r, int c, int len) const {
  std::string s;
  if (r < 0 || r >= kRows) return s;
  for (int col = std::max(c, 0); col < c + len && col < kCols; ++col)
    s += static_cast<char>(at(r, col).ch);
  return s;
}

}  // namespace tavo3
