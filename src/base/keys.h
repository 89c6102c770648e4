// Key: one value type for everything the keyboard delivers.
// Codes 0..255 are characters as code page 437 bytes, the control codes
// included (Ctrl-A = 1 ... Ctrl-Z = 26, Enter = 13, Esc = 27, Backspace = 8,
// Tab = 9, Ctrl-J = line feed 10), as a PC keyboard reports them. Keys without
// a character have codes from 256 up.
#pragma once

#include <cstdint>

namespace tavo3 {

struct Key {
  int code = 0;

  // Control characters, named after the keys that produce them.
  static constexpr int kCtrlA = 1, kCtrlC = 3, kCtrlD = 4, kCtrlE = 5, kCtrlF = 6, kCtrlG = 7,
                       kBackspace = 8, kTab = 9, kCtrlJ = 10, kEnter = 13, kCtrlR = 18, kCtrlS = 19,
                       kCtrlT = 20, kCtrlU = 21, kCtrlV = 22, kCtrlW = 23, kCtrlX = 24, kCtrlY = 25,
                       kEsc = 27;
  // Keys without a character.
  static constexpr int kUp = 256, kDown = 257, kLeft = 258, kRight = 259, kHome = 260, kEnd = 261,
                       kPgUp = 262, kPgDn = 263, kIns = 264, kDel = 265, kCtrlLeft = 266,
                       kCtrlRight = 267, kCtrlHome = 268, kCtrlEnd = 269, kAltC = 270;

  constexpr bool operator==(const Key&) const = default;
  // A printable character (code page 437 byte 32..255).
  constexpr bool isChar() const { return code >= 32 && code <= 255 && code != 127; }
  constexpr std::uint8_t ch() const { return static_cast<std::uint8_t>(code); }

  static constexpr Key of(int c) { return Key{c}; }
  static constexpr Key character(std::uint8_t byte) { return Key{byte}; }
};

}  // namespace tavo3
