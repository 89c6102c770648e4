// Colour strings and the five colour slots. A string changes only the slots
// it names; everything else keeps what earlier settings left there, which the
// colour roles rely on.
#include "base/color.h"

#include <vector>

namespace tavo3 {

namespace {

constexpr Attr kBright = 0x08;
constexpr Attr kBlink = 0x80;

// Letters to a colour number: B 1, G 2, R 4, combined by adding up; N and
// anything unknown add nothing.
struct SideParse {
  int color = 0;
  bool bright = false;
  bool blink = false;
};

SideParse parseSide(std::string_view side) {
  SideParse p;
  for (char ch : side) {
    switch (ch) {
      case 'B':
      case 'b':
        p.color |= 1;
        break;
      case 'G':
      case 'g':
        p.color |= 2;
        break;
      case 'R':
      case 'r':
        p.color |= 4;
        break;
      case 'W':
      case 'w':
        p.color |= 7;
        break;
      case '+':
        p.bright = true;
        break;
      case '*':
        p.blink = true;
        break;
      default:  // N, blanks and anything else
        break;
    }
  }
  return p;
}

bool isBlank(std::string_view part) {
  for (char ch : part)
    if (ch != ' ') return false;
  return true;
}

std::vector<std::string_view> splitParts(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto comma = s.find(',', start);
    if (comma == std::string_view::npos) {
      parts.push_back(s.substr(start));
      break;
    }
    parts.push_back(s.substr(start, comma - start));
    start = comma + 1;
  }
  return parts;
}

const char* letters(int color) {
  static const char* const names[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
  return names[color & 7];
}

std::string partText(Attr a) {
  std::string s = letters(a & 7);
  if (a & kBright) s += '+';
  if (a & kBlink) s += '*';
  s += '/';
  s += letters((a >> 4) & 7);
  return s;
}

}  // namespace

Attr parseColorPart(std::string_view part) {
  auto slash = part.find('/');
  SideParse fg = parseSide(part.substr(0, slash));
  SideParse bg = slash == std::string_view::npos ? SideParse{} : parseSide(part.substr(slash + 1));
  Attr a = static_cast<Attr>(fg.color | (bg.color << 4));
  // "+" and "*" belong to the foreground wherever they are written.
  if (fg.bright || bg.bright) a |= kBright;
  if (fg.blink || bg.blink) a |= kBlink;
  return a;
}

ColorSetting::ColorSetting() {
  slots_.fill(0x07);
}

void ColorSetting::set(std::string_view colorString) {
  auto parts = splitParts(colorString);
  for (std::size_t i = 0; i < parts.size() && i < slots_.size(); ++i)
    if (!isBlank(parts[i])) slots_[i] = parseColorPart(parts[i]);
  if (parts.size() < 5 && parts.size() >= 2 && !isBlank(parts[1]))
    slots_[static_cast<int>(Slot::Unselected)] = parseColorPart(parts[1]);
}

std::string ColorSetting::get() const {
  std::string s;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (i > 0) s += ',';
    s += partText(slots_[i]);
  }
  return s;
}

}  // namespace tavo3
