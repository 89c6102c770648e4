// Colour strings ("W/B,/BG,,,+W/B") and the five colour slots.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavo3 {

// A PC text attribute: foreground 0..15 (8..15 bright) in the low nibble,
// background 0..7 in bits 4..6, blink in bit 7.
using Attr = std::uint8_t;

enum class Slot { Standard = 0, Enhanced = 1, Border = 2, Background = 3, Unselected = 4 };

class ColorSetting {
 public:
  ColorSetting();  // every slot white on black ("W/N")
  // Apply a colour string by the rules: empty parts and missing parts leave
  // their slot unchanged; without a fifth part the unselected slot takes the
  // enhanced part when one was given.
  void set(std::string_view colorString);
  // A string that, set again, restores all five slots.
  std::string get() const;
  Attr slot(Slot s) const { return slots_[static_cast<int>(s)]; }
  Attr standard() const { return slot(Slot::Standard); }
  Attr enhanced() const { return slot(Slot::Enhanced); }
  Attr unselected() const { return slot(Slot::Unselected); }

 private:
  std::array<Attr, 5> slots_;
};

// One part of a colour string ("+W/R") as an attribute.
Attr parseColorPart(std::string_view part);

}  // namespace tavo3
