// Input fields and the field entry: declaring and showing the fields, and
// the loop that edits them one after another. The editing of a single
// field lives in FieldEditor; here a field's buffer is built from its
// variable or record field, converted back and stored when the field is left,
// and tested (impossible dates, numbers outside the range). Nothing here
// touches the cursor's visibility: the callers decide it.
#include "ui/terminal/form.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "ui/terminal/field_edit.h"

namespace tavo3 {

namespace {

// A field's look and buffer as its target holds it now.
struct Bound {
  FieldKind kind = FieldKind::Text;
  std::string templ;
  std::string text;
};

Bound numberBound(const Number& n, const std::string& mask) {
  return Bound{FieldKind::Number, numberTemplate(n, mask), numberFieldText(n, mask)};
}
Bound dateBound(Date d) {
  return Bound{FieldKind::Date, std::string(kDateTemplate), dateFieldText(d)};
}
Bound textBound(const std::string& value, const std::string& mask) {
  std::string templ = mask.empty() ? std::string(value.size(), 'X') : mask;
  return Bound{FieldKind::Text, std::move(templ), textFieldText(value, mask)};
}

Bound bind(const PendingField& f) {
  struct Visitor {
    const PendingField& f;
    Bound operator()(Number* n) const { return numberBound(*n, f.mask); }
    Bound operator()(Date* d) const { return dateBound(*d); }
    Bound operator()(std::string* s) const { return textBound(*s, f.mask); }
    Bound operator()(const RecordFieldRef& r) const {
      switch (r.record->type(r.name)) {
        case 'N':
          return numberBound(r.record->number(r.name), f.mask);
        case 'D':
          return dateBound(r.record->date(r.name));
        default:
          return textBound(r.record->text(r.name), f.mask);
      }
    }
  };
  return std::visit(Visitor{f}, f.target);
}

// Converts a changed buffer and stores it into the variable or record field.
void store(const PendingField& f, FieldKind kind, const std::string& buffer, int year) {
  struct Visitor {
    const PendingField& f;
    FieldKind kind;
    const std::string& buffer;
    int year;
    void operator()(Number* n) const { *n = numberAfterEdit(*n, numberFromField(buffer), f.mask); }
    void operator()(Date* d) const { *d = dateFromField(buffer, year).value_or(Date{}); }
    void operator()(std::string* s) const { *s = buffer; }
    void operator()(const RecordFieldRef& r) const {
      switch (kind) {
        case FieldKind::Number:
          r.record->store(r.name, numberFromField(buffer));
          break;
        case FieldKind::Date:
          r.record->store(r.name, dateFromField(buffer, year).value_or(Date{}));
          break;
        case FieldKind::Text:
          r.record->store(r.name, std::string_view(buffer));
          break;
      }
    }
  };
  std::visit(Visitor{f, kind, buffer, year}, f.target);
}

// The test after leaving a field: a date must exist (or be blank), a number
// must lie within the range, both ends included. Numbers are tested as
// stored, so a field left unchanged is tested on its value.
bool accepted(const PendingField& f, FieldKind kind, const std::string& buffer, int year) {
  if (kind == FieldKind::Date) return dateFromField(buffer, year).has_value();
  if (kind != FieldKind::Number || !f.range) return true;
  double v = 0;
  if (auto* n = std::get_if<Number*>(&f.target))
    v = (*n)->value();
  else if (auto* r = std::get_if<RecordFieldRef>(&f.target))
    v = r->record->number(r->name).value();
  return v >= f.range->first && v <= f.range->second;
}

// A field's value as its target holds it, to be put back later.
using HeldValue = std::variant<Number, Date, std::string>;

HeldValue held(const PendingField& f) {
  struct Visitor {
    HeldValue operator()(Number* n) const { return *n; }
    HeldValue operator()(Date* d) const { return *d; }
    HeldValue operator()(std::string* s) const { return *s; }
    HeldValue operator()(const RecordFieldRef& r) const {
      switch (r.record->type(r.name)) {
        case 'N':
          return r.record->number(r.name);
        case 'D':
          return r.record->date(r.name);
        default:
          return r.record->text(r.name);
      }
    }
  };
  return std::visit(Visitor{}, f.target);
}

void putBack(const PendingField& f, const HeldValue& v) {
  if (auto* n = std::get_if<Number*>(&f.target)) {
    **n = std::get<Number>(v);
  } else if (auto* d = std::get_if<Date*>(&f.target)) {
    **d = std::get<Date>(v);
  } else if (auto* s = std::get_if<std::string*>(&f.target)) {
    **s = std::get<std::string>(v);
  } else {
    const RecordFieldRef& r = std::get<RecordFieldRef>(f.target);
    if (auto* number = std::get_if<Number>(&v))
      r.record->store(r.name, number->value());
    else if (auto* date = std::get_if<Date>(&v))
      r.record->store(r.name, *date);
    else
      r.record->store(r.name, std::string_view(std::get<std::string>(v)));
  }
}

// The field a way of leaving one goes to; nullopt when the entry ends.
std::optional<std::size_t> nextField(FieldExit exit, std::size_t cur, std::size_t count) {
  switch (exit) {
    case FieldExit::Next:
      if (cur + 1 < count) return cur + 1;
      return std::nullopt;
    case FieldExit::NextStay:
      return cur + 1 < count ? cur + 1 : cur;
    case FieldExit::Prev:
      return cur > 0 ? cur - 1 : cur;
    case FieldExit::First:
      return 0;
    case FieldExit::Last:
      return count - 1;
    default:
      return std::nullopt;
  }
}

}  // namespace

Form& Form::field(int r, int c, FieldTarget target, std::string mask,
                  std::optional<FieldRange> range) {
  fields_.push_back(PendingField{r, c, target, std::move(mask), range});
  screen_.writeAttr(r, c, bind(fields_.back()).text, screen_.color().unselected());
  return *this;
}

Form& Form::fieldAfter(FieldTarget target, std::string mask, std::optional<FieldRange> range) {
  return field(screen_.row(), screen_.col() + 1, target, std::move(mask), range);
}

void Form::edit(RefusedOnEsc refused) {
  leftWithEsc_ = false;
  if (fields_.empty()) {
    screen_.setCursor(23, 0);
    return;
  }
  const int year = keys_.today().year();
  const std::size_t count = fields_.size();
  std::size_t cur = 0;
  auto editorFor = [this](std::size_t i) {
    Bound b = bind(fields_[i]);
    return FieldEditor(b.kind, std::move(b.templ), std::move(b.text));
  };
  FieldEditor ed = editorFor(cur);
  std::vector<HeldValue> atStart;
  if (refused == RefusedOnEsc::Restore)
    for (const PendingField& f : fields_)
      atStart.push_back(held(f));
  bool curRefused = false;  // the current field's stored value was refused

  for (;;) {
    const PendingField& f = fields_[cur];
    screen_.writeAttr(f.row, f.col, ed.text(), screen_.color().enhanced());
    screen_.setCursor(f.row, f.col + ed.cursor());
    std::optional<Key> key = keys_.nextKey(-1);
    if (!key) continue;
    FieldExit exit = ed.handle(*key, keys_.insertMode);
    if (exit == FieldExit::None) continue;
    if (exit == FieldExit::Restore) {
      ed.restart(bind(f).text);
      continue;
    }
    if (exit == FieldExit::Escape) {
      if (curRefused && refused == RefusedOnEsc::Restore) putBack(f, atStart[cur]);
      // The current field's typing is dropped; it shows what it holds.
      screen_.writeAttr(f.row, f.col, bind(f).text, screen_.color().unselected());
      leftWithEsc_ = true;
      break;
    }

    if (ed.changed()) store(f, ed.kind(), ed.text(), year);
    // An impossible date stays visible as typed, so it can be mended.
    bool keepTyped = ed.kind() == FieldKind::Date && !dateFromField(ed.text(), year);
    std::string shown = keepTyped ? ed.text() : bind(f).text;
    screen_.writeAttr(f.row, f.col, shown, screen_.color().unselected());

    if (!accepted(f, ed.kind(), ed.text(), year)) {
      // Refused without a message: back to the field's start, typed-ahead
      // keys dropped; the next key edits the field again.
      keys_.flushKeys();
      ed.restart(shown);
      curRefused = true;
      continue;
    }
    curRefused = false;

    const std::optional<std::size_t> next = nextField(exit, cur, count);
    if (!next) break;
    cur = *next;
    ed = editorFor(cur);
  }
  screen_.setCursor(23, 0);
}

}  // namespace tavo3
