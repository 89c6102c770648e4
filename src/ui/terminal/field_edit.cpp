// The editing model of one input field and the conversions between values
// and field buffers. Fixed positions (the points of a date, the point of a
// number template) are never edited: the cursor skips them and deletions
// shift characters only within the run of positions around the cursor, so a
// date keeps its points and a number its decimal point.
#include "ui/terminal/field_edit.h"

#include <algorithm>

#include "base/text.h"

namespace tavo3 {

namespace {

// A plain range test also holds for the negative char values that accept() can produce from bytes
// above 127; std::isdigit is undefined for those.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// kind_ and templ_ must be set before restart() runs, as it sizes the buffer by the template and
// looks up the first editable position.
FieldEditor::FieldEditor(FieldKind kind, std::string templ, std::string text)
    : kind_(kind), templ_(std::move(templ)) {
  restart(std::move(text));
}

void FieldEditor::restart(std::string text) {
  // Text and template share one index from here on, so a shorter text is padded with blanks and a
  // longer one cut. The loops below index both without checking again.
  text.resize(templ_.size(), ' ');
  text_ = std::move(text);
  cursor_ = firstPos();
  changed_ = false;
  clearPending_ = kind_ == FieldKind::Number;
}

// Positions outside the template count as fixed, which is what stops the walks in segment() at
// both ends.
bool FieldEditor::editable(int pos) const {
  if (pos < 0 || pos >= static_cast<int>(templ_.size())) return false;
  char t = templ_[static_cast<std::size_t>(pos)];
  switch (kind_) {
    case FieldKind::Number:
      return t == '9' || t == '#';
    case FieldKind::Date:
      return t == '9';
    case FieldKind::Text:
      return true;
  }
  return false;
}

// Falls back to 0 when no position is editable, even for an empty template, so a caller that
// writes must still ask editable().
int FieldEditor::firstPos() const {
  for (int i = 0; i < static_cast<int>(templ_.size()); ++i)
    if (editable(i)) return i;
  return 0;
}

int FieldEditor::lastPos() const {
  for (int i = static_cast<int>(templ_.size()) - 1; i >= 0; --i)
    if (editable(i)) return i;
  return 0;
}

// Returning `pos` when nothing follows keeps the cursor on the last position; with prevPos(),
// Backspace compares the result with the cursor to see that there is nothing to its left.
int FieldEditor::nextPos(int pos) const {
  for (int i = pos + 1; i < static_cast<int>(templ_.size()); ++i)
    if (editable(i)) return i;
  return pos;
}

int FieldEditor::prevPos(int pos) const {
  for (int i = pos - 1; i >= 0; --i)
    if (editable(i)) return i;
  return pos;
}

// In "99.99.99" position 4 gives {3, 5}. The callers make sure that `pos` is editable first; for a
// fixed position the end would be `pos` itself.
std::pair<int, int> FieldEditor::segment(int pos) const {
  int b = pos, e = pos;
  while (editable(b - 1))
    --b;
  while (editable(e))
    ++e;
  return {b, e};
}

// Returns the character to store, which may differ from the one typed ("!" makes it a capital). A
// sign is accepted at any number position; the buffer is parsed only when it is converted back.
std::optional<char> FieldEditor::accept(std::uint8_t ch, int pos) const {
  if (!editable(pos)) return std::nullopt;
  char c = static_cast<char>(ch);
  switch (kind_) {
    case FieldKind::Number:
      if (isDigit(c) || c == '+' || c == '-') return c;
      return std::nullopt;
    case FieldKind::Date:
      if (isDigit(c)) return c;
      return std::nullopt;
    case FieldKind::Text: {
      char t = templ_[static_cast<std::size_t>(pos)];
      if (t == '9') return isDigit(c) ? std::optional<char>(c) : std::nullopt;
      if (t == '!') return upperAscii(c);
      return c;
    }
  }
  return std::nullopt;
}

// Relies on accept() having approved the cursor's position.
void FieldEditor::typeChar(char ch, bool insertMode) {
  if (insertMode) {
    auto [b, e] = segment(cursor_);
    (void)b;
    // Runs from the right so that each character is copied before it is overwritten. The last one
    // of the run drops out: inserting 0 at the start of "12.34.56" gives "01.34.56".
    for (int i = e - 1; i > cursor_; --i)
      text_[static_cast<std::size_t>(i)] = text_[static_cast<std::size_t>(i - 1)];
  }
  text_[static_cast<std::size_t>(cursor_)] = ch;
  changed_ = true;
  // Confirm is on: the last position keeps the cursor.
  cursor_ = nextPos(cursor_);
}

// With template "9999.99", a point typed after "12" turns "12  .  " into "  12.00" and puts the
// cursor on the first decimal.
void FieldEditor::typePoint() {
  auto point = templ_.find('.');
  int limit =
      point == std::string::npos ? static_cast<int>(templ_.size()) : static_cast<int>(point);
  // The characters typed so far go right, against the point.
  std::vector<int> slots;
  std::string kept;
  for (int i = 0; i < limit; ++i) {
    if (!editable(i)) continue;
    slots.push_back(i);
    char c = text_[static_cast<std::size_t>(i)];
    // Blanks between digits go too, so "1 2 " closes up to "  12".
    if (c != ' ') kept += c;
  }
  std::size_t blanks = slots.size() - std::min(slots.size(), kept.size());
  for (std::size_t k = 0; k < slots.size(); ++k) {
    char c = k < blanks ? ' ' : kept[k - blanks];
    text_[static_cast<std::size_t>(slots[k])] = c;
  }
  changed_ = true;
  // Without a decimal point in the template the key only aligns the digits to the right.
  if (point == std::string::npos) {
    cursor_ = lastPos();
    return;
  }
  int firstDecimal = -1;
  for (int i = limit + 1; i < static_cast<int>(templ_.size()); ++i) {
    if (!editable(i)) continue;
    if (firstDecimal < 0) firstDecimal = i;
    // Only blank decimals become 0; digits already there stay.
    if (text_[static_cast<std::size_t>(i)] == ' ') text_[static_cast<std::size_t>(i)] = '0';
  }
  cursor_ = firstDecimal >= 0 ? firstDecimal : lastPos();
}

void FieldEditor::deleteAt(int pos, int count) {
  if (!editable(pos) || count <= 0) return;
  auto [b, e] = segment(pos);
  (void)b;
  // Limits the deletion to the run, so nothing is pulled across a fixed point: deleting at 0 in
  // "12.34.56" gives "2 .34.56".
  count = std::min(count, e - pos);
  for (int i = pos; i < e; ++i) {
    int from = i + count;
    text_[static_cast<std::size_t>(i)] = from < e ? text_[static_cast<std::size_t>(from)] : ' ';
  }
  changed_ = true;
}

// Removes the rest of the word and the blanks behind it: "ab  cd" with the cursor on 0 becomes "cd
// ". On a blank, only the blanks up to the next word go.
void FieldEditor::deleteWordRight() {
  if (!editable(cursor_)) return;
  auto [b, e] = segment(cursor_);
  (void)b;
  int n = 0;
  while (cursor_ + n < e && text_[static_cast<std::size_t>(cursor_ + n)] != ' ')
    ++n;
  while (cursor_ + n < e && text_[static_cast<std::size_t>(cursor_ + n)] == ' ')
    ++n;
  deleteAt(cursor_, n);
}

// Unlike deleteAt(), this crosses fixed points, blanking the editable positions on both sides of
// them.
void FieldEditor::blankToEnd() {
  for (int i = cursor_; i < static_cast<int>(text_.size()); ++i)
    if (editable(i)) text_[static_cast<std::size_t>(i)] = ' ';
  changed_ = true;
}

// The cursor lands behind the last non-blank character, or on it when no editable position
// follows.
void FieldEditor::end() {
  int last = -1;
  for (int i = 0; i < static_cast<int>(text_.size()); ++i)
    if (editable(i) && text_[static_cast<std::size_t>(i)] != ' ') last = i;
  cursor_ = last < 0 ? firstPos() : nextPos(last);
}

// Words are separated by blanks alone, so a fixed point counts as part of a word. In "ab cd" the
// cursor goes from 4 to 3, then to 0.
void FieldEditor::wordLeft() {
  int i = cursor_ - 1;
  while (i >= 0 && text_[static_cast<std::size_t>(i)] == ' ')
    --i;
  if (i < 0) {
    cursor_ = firstPos();
    return;
  }
  while (i > 0 && text_[static_cast<std::size_t>(i - 1)] != ' ')
    --i;
  // The scan can stop on a fixed point, where the cursor must not rest.
  cursor_ = editable(i) ? i : nextPos(i);
}

// On a word this skips its rest and the blanks behind it; on a blank it skips just the blanks.
void FieldEditor::wordRight() {
  int n = static_cast<int>(text_.size());
  int i = cursor_;
  while (i < n && text_[static_cast<std::size_t>(i)] != ' ')
    ++i;
  while (i < n && text_[static_cast<std::size_t>(i)] == ' ')
    ++i;
  if (i >= n) return;  // no word further right: stay
  cursor_ = editable(i) ? i : nextPos(i);
}

FieldExit FieldEditor::handle(Key key, bool& insertMode) {
  const int code = key.code;
  if (key.isChar()) {
    char c = static_cast<char>(key.ch());
    // The point is tested separately because accept() refuses it for a number. A refused key never
    // gets inside, so it leaves the old number and the pending clear as they are.
    if (kind_ == FieldKind::Number && (c == '.' || accept(key.ch(), cursor_))) {
      if (clearPending_) {
        // Only editable positions are blanked, so the decimal point survives: typing 5 over "
        // 12.50" leaves "5   .  ".
        for (int i = 0; i < static_cast<int>(text_.size()); ++i)
          if (editable(i)) text_[static_cast<std::size_t>(i)] = ' ';
        cursor_ = firstPos();
        clearPending_ = false;
      }
      if (c == '.')
        typePoint();
      else if (auto a = accept(key.ch(), cursor_))
        typeChar(*a, insertMode);
      return FieldExit::None;
    }
    if (auto a = accept(key.ch(), cursor_)) typeChar(*a, insertMode);
    // Refused characters are dropped silently and change nothing at all.
    return FieldExit::None;
  }
  // Returns before the pending clear is cancelled, so switching the mode first still lets the next
  // digit replace the number. The flag belongs to the caller and outlives this field.
  if (code == Key::kIns || code == Key::kCtrlV) {
    insertMode = !insertMode;
    return FieldExit::None;
  }
  // Any other key counts as the field's first key: typing afterwards no
  // longer clears a number.
  clearPending_ = false;
  switch (code) {
    case Key::kLeft:
    case Key::kCtrlS:
      cursor_ = prevPos(cursor_);
      return FieldExit::None;
    case Key::kRight:
    case Key::kCtrlD:
      cursor_ = nextPos(cursor_);
      return FieldExit::None;
    case Key::kHome:
      cursor_ = firstPos();
      return FieldExit::None;
    case Key::kEnd:
      end();
      return FieldExit::None;
    // Moves first, then deletes at the new position. From position 3 of "12.34.56" it steps over
    // the point to 1 and leaves "1 .34.56"; on the first position nothing happens and the field
    // does not become changed.
    case Key::kBackspace: {
      int p = prevPos(cursor_);
      if (p != cursor_) {
        cursor_ = p;
        deleteAt(p, 1);
      }
      return FieldExit::None;
    }
    case Key::kDel:
    case Key::kCtrlG:
      deleteAt(cursor_, 1);
      return FieldExit::None;
    case Key::kCtrlT:
      deleteWordRight();
      return FieldExit::None;
    case Key::kCtrlY:
      blankToEnd();
      return FieldExit::None;
    case Key::kCtrlA:
    case Key::kCtrlLeft:
      wordLeft();
      return FieldExit::None;
    case Key::kCtrlF:
    case Key::kCtrlRight:
      wordRight();
      return FieldExit::None;
    // The editor does not know the stored value; Form::edit() answers this by calling restart()
    // with a fresh buffer.
    case Key::kCtrlU:
      return FieldExit::Restore;
    case Key::kEnter:
      return FieldExit::Next;
    case Key::kDown:
    case Key::kCtrlX:
    case Key::kCtrlJ:
      return FieldExit::NextStay;
    case Key::kUp:
    case Key::kCtrlE:
      return FieldExit::Prev;
    case Key::kCtrlHome:
      return FieldExit::First;
    case Key::kCtrlEnd:
      return FieldExit::Last;
    // Form::edit() still stores and tests the field for these keys before it ends, so a refused
    // value keeps the entry open.
    case Key::kPgUp:
    case Key::kCtrlR:
    case Key::kPgDn:
    case Key::kCtrlC:
    case Key::kCtrlW:
      return FieldExit::End;
    case Key::kEsc:
      return FieldExit::Escape;
    default:
      return FieldExit::None;  // not a key of the field entry
  }
}

std::string numberTemplate(const Number& n, std::string_view mask) {
  if (!mask.empty()) return std::string(mask);
  int w = std::max(1, n.width());
  int d = n.decimals();
  // At least one integer position must remain beside the point and decimals. Otherwise the
  // template is all nines, as for width 3 with 2 decimals: "999".
  if (d > 0 && w >= d + 2)
    return std::string(static_cast<std::size_t>(w - d - 1), '9') + '.' +
           std::string(static_cast<std::size_t>(d), '9');
  return std::string(static_cast<std::size_t>(w), '9');
}

std::string numberFieldText(const Number& n, std::string_view mask) {
  std::string templ = numberTemplate(n, mask);
  std::string t = mask.empty() ? n.display() : formatNumberMask(n.value(), mask);
  // Right-aligns a short text; one that is too long becomes all asterisks rather than a cut
  // number.
  if (t.size() < templ.size()) t.insert(0, templ.size() - t.size(), ' ');
  if (t.size() > templ.size()) t = std::string(templ.size(), '*');
  return t;
}

double numberFromField(std::string_view text) {
  return parseNumber(text);
}

Number numberAfterEdit(const Number& former, double value, std::string_view mask) {
  if (mask.empty()) return Number(value, former.width(), former.decimals());
  auto point = mask.find('.');
  int maskDecimals =
      point == std::string_view::npos ? 0 : static_cast<int>(mask.size() - point - 1);
  // A point takes up width only when there are decimals. Former width 8 with 2 decimals leaves 5
  // integer places; mask "999.9" adds 2, so the new width is 7 with 1 decimal.
  int formerInteger = former.width() - (former.decimals() > 0 ? former.decimals() + 1 : 0);
  int width = formerInteger + (maskDecimals > 0 ? maskDecimals + 1 : 0);
  width = std::max(width, static_cast<int>(mask.size()));
  return Number(roundStored(value, maskDecimals), width, maskDecimals);
}

// The blank form must carry its points, because the editor never writes them itself.
std::string dateFieldText(Date d) {
  return d.empty() ? std::string("  .  .  ") : d.display();
}

std::optional<Date> dateFromField(std::string_view text, int currentYear) {
  std::string t(text);
  // Guarantees that all three groups can be cut out; the characters at the points' positions are
  // not looked at.
  t.resize(8, ' ');
  int parts[3];
  int blankGroups = 0;
  for (int g = 0; g < 3; ++g) {
    std::string group = t.substr(static_cast<std::size_t>(g * 3), 2);
    auto b = group.find_first_not_of(' ');
    if (b == std::string::npos) {
      ++blankGroups;
      continue;
    }
    auto e = group.find_last_not_of(' ');
    std::string digits = group.substr(b, e - b + 1);
    // Surrounding blanks are already trimmed, so "5 " and " 5" both read as 5, while a sign is
    // refused. What reaches stoi is one or two digits, so it cannot throw.
    if (!std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
    parts[g] = std::stoi(digits);
  }
  if (blankGroups == 3) return Date{};
  // A partly blank date is refused here, before the entries of `parts` that were never set could
  // be read.
  if (blankGroups > 0) return std::nullopt;
  int year = expandTwoDigitYear(parts[2], currentYear);
  // The buffer holds day, month, year, so the parts go in reversed.
  return Date::fromYmd(year, parts[1], parts[0]);
}

// Mask "!!99" turns "ab1" into "AB1 ". A value longer than the mask is cut, and "9" positions are
// not checked here, only when typing.
std::string textFieldText(std::string_view value, std::string_view mask) {
  if (mask.empty()) return std::string(value);
  std::string t;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    char c = i < value.size() ? value[i] : ' ';
    if (mask[i] == '!') c = upperAscii(c);
    t += c;
  }
  return t;
}

}  // namespace tavo3
