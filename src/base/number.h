// Number: a double that carries a display width and a number of decimals.
// Integer constants are 10 wide; values read from a table field carry the
// field's width; results of arithmetic carry no width of their own and count
// as 10 wide plus the point and decimals when shown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavo3 {

class Number {
 public:
  constexpr Number() = default;
  // A number with an explicit width (for example read from a field).
  constexpr Number(double value, int width, int decimals)
      : value_(value), width_(width), decimals_(decimals) {}

  // An integer constant: width 10, no decimals.
  static constexpr Number integer(double v) { return Number(v, 10, 0); }
  // The result of arithmetic: no width of its own.
  static constexpr Number computed(double v, int decimals) {
    Number n;
    n.value_ = v;
    n.width_ = std::nullopt;
    n.decimals_ = decimals;
    return n;
  }

  constexpr double value() const { return value_; }
  constexpr bool hasWidth() const { return width_.has_value(); }
  // The width as shown: its own, or 10 plus point and decimals.
  constexpr int width() const {
    return width_ ? *width_ : 10 + (decimals_ > 0 ? 1 + decimals_ : 0);
  }
  constexpr int decimals() const { return decimals_; }

  // Arithmetic as the run-time does it: no width, the larger decimals (max 9).
  Number operator+(const Number& o) const;

  // Shown without a mask: right-aligned in width() with decimals().
  std::string display() const;

 private:
  double value_ = 0;
  std::optional<int> width_ = 10;
  int decimals_ = 0;
};

// Round to 16 significant digits, then half away from zero to `decimals`.
// This is how every number is stored into a numeric field and shown in a mask.
double roundStored(double value, int decimals);

// The exact text a numeric field of `width`/`decimals` holds for `value`,
// or nullopt when it does not fit ("field numeric overflow").
std::optional<std::string> numericFieldText(double value, int width, int decimals);
// Whether numericFieldText has a text for `value`, without making it: the
// amount rules ask this of every amount they compute.
bool fitsNumericField(double value, int width, int decimals);

// A numeric field's text read back; blanks read as 0. Reads from the first
// non-blank character up to the first that cannot continue a number.
double parseNumber(std::string_view text);

// A number through a mask of "9" positions and an optional point
// ("999999999.99", "99.9", "9"): right-aligned in the mask's length.
// A value whose rounded text is longer than the mask (or, for display(),
// than the width) shows as '*' over the whole length.
std::string formatNumberMask(double value, std::string_view mask);
// The same text written into `out` without a string, for the usual amount
// (a value that rounds without doubt to a mask of up to `capacity`
// places): its length. nullopt when it needs formatNumberMask's slower path.
std::optional<std::size_t> formatNumberMaskTo(double value, std::string_view mask, char* out,
                                              std::size_t capacity);

}  // namespace tavo3
