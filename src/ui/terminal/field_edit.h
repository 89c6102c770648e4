// FieldEditor: the editing model of one input field, without a screen.
// It holds the field's buffer (the text shown in the field), the cursor and
// the insert/overwrite decision, and turns keys into edits or into a request
// to leave the field. It never stores a value: converting the buffer back and
// storing it is the field entry's job (console_fields.cpp).
//
// "Changed" means typed into: the flag is set by every key that alters the
// buffer (an accepted character, Backspace, Del, Ctrl-T, Ctrl-Y), even when
// the result happens to equal the old text, and cleared again by Ctrl-U. Pure
// movement keys leave it alone. A field left unchanged stores nothing, so a
// number keeps its width and decimals.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/keys.h"
#include "base/number.h"

namespace tavo3 {

enum class FieldKind { Number, Date, Text };

// How a key asks to leave the field.
enum class FieldExit {
  None,      // the key was an edit (or refused): stay
  Next,      // Enter: next field, after the last one the entry ends
  NextStay,  // Down, Ctrl-X, Ctrl-J: next field, staying on the last
  Prev,      // Up, Ctrl-E: previous field, staying on the first
  First,     // Ctrl-Home
  Last,      // Ctrl-End
  End,       // PgUp, Ctrl-R, PgDn, Ctrl-C, Ctrl-W: end the entry
  Escape,    // Esc: end at once, nothing stored
  Restore,   // Ctrl-U: the caller restarts the field on its stored value
};

class FieldEditor {
 public:
  // `templ` gives one character per position: for a number "9" positions and
  // a fixed point, for a date "99.99.99" (points fixed), for a text the mask
  // (every position editable). `text` is the starting buffer, as long as
  // `templ`.
  FieldEditor(FieldKind kind, std::string templ, std::string text);

  // Handles one key. `insertMode` is the console's mode: Ins and Ctrl-V flip
  // it and it decides between inserting and overwriting.
  FieldExit handle(Key key, bool& insertMode);

  // Starts the field again on `text`: cursor on the first position, not
  // changed, a number's first key clearing it again (Ctrl-U, refusals).
  void restart(std::string text);

  const std::string& text() const { return text_; }
  int cursor() const { return cursor_; }
  bool changed() const { return changed_; }
  FieldKind kind() const { return kind_; }

 private:
  bool editable(int pos) const;
  int firstPos() const;
  int lastPos() const;
  int nextPos(int pos) const;  // the next editable position, or pos itself
  int prevPos(int pos) const;
  // The run of editable positions around `pos`, [begin, end).
  std::pair<int, int> segment(int pos) const;
  std::optional<char> accept(std::uint8_t ch, int pos) const;
  void typeChar(char ch, bool insertMode);
  void typePoint();
  void deleteAt(int pos, int count);
  void wordLeft();
  void wordRight();
  void deleteWordRight();
  void blankToEnd();
  void end();

  FieldKind kind_;
  std::string templ_;
  std::string text_;
  int cursor_ = 0;
  bool changed_ = false;
  bool clearPending_ = false;  // a number field's first accepted key clears it
};

// The template of a number field: the mask, or without one the number's own
// width with its decimals behind a point ("9999999999", "999999999.9").
std::string numberTemplate(const Number& n, std::string_view mask);
// The starting buffer of a number field, exactly as long as its template.
std::string numberFieldText(const Number& n, std::string_view mask);
// A number read back from a buffer: from its first non-blank character up to
// the first that cannot continue it.
double numberFromField(std::string_view text);
// The value a number variable takes after a changed entry: through a mask it
// takes the mask's decimals and its former integer width plus point and
// decimals, never less than the mask; without a mask it keeps its width.
Number numberAfterEdit(const Number& former, double value, std::string_view mask);

inline constexpr std::string_view kDateTemplate = "99.99.99";
// A date field's buffer: "dd.mm.yy", or blanks around the points.
std::string dateFieldText(Date d);
// A date read back from a buffer. `empty` for blanks; nullopt for a text that
// is not a date that exists. The two-digit year lies in the window of
// expandTwoDigitYear around `currentYear`.
std::optional<Date> dateFromField(std::string_view text, int currentYear);

// A text field's buffer: the value through its mask (one position per mask
// character, "!" making a-z capitals, padded with blanks), or the value
// itself without a mask.
std::string textFieldText(std::string_view value, std::string_view mask);

}  // namespace tavo3
