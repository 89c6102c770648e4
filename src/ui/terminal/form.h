// Form: the input fields of one entry, a value that lives for one call.
// Each field is shown as it is declared; edit() lets the user go through
// them. For example
//   Form(keys, screen).date(17, 59, st.date).number(19, 59, st.gross, "999999999.99").edit();
// Nothing outlives the entry: the next form starts without fields. Only the
// insert mode, which is the keyboard's, carries over from one entry to the
// next.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/date.h"
#include "base/number.h"
#include "ui/terminal/keyboard.h"
#include "ui/terminal/screen.h"

namespace tavo3 {

// The fields of a current record, as an input field reads and stores them.
// The program adapts its table to this; the form knows no table.
class RecordFields {
 public:
  virtual ~RecordFields() = default;
  // 'N', 'D' or 'C'; 'C' for a name the record lacks, so that the read takes
  // the owner's undefined-name path.
  virtual char type(std::string_view name) const = 0;
  virtual Number number(std::string_view name) const = 0;
  virtual Date date(std::string_view name) const = 0;
  virtual std::string text(std::string_view name) const = 0;
  virtual void store(std::string_view name, double value) = 0;
  virtual void store(std::string_view name, Date value) = 0;
  virtual void store(std::string_view name, std::string_view value) = 0;
};

// What an input field edits: a variable, or a field of the current record.
struct RecordFieldRef {
  RecordFields* record;
  std::string name;
};
using FieldTarget = std::variant<Number*, Date*, std::string*, RecordFieldRef>;

struct PendingField {
  int row = 0, col = 0;
  FieldTarget target;
  std::string mask;  // empty: no mask
  std::optional<std::pair<double, double>> range;
};

// What Esc does to a field that was refused (an impossible date, a number
// outside its range) and not yet mended: Keep leaves what was stored on
// leaving it; Restore puts back the value it held when the entry began, so a
// refused value never outlives the entry.
enum class RefusedOnEsc { Keep, Restore };

// The values a number field accepts, both ends included.
using FieldRange = std::pair<double, double>;

class Form {
 public:
  Form(Keyboard& keys, Screen& screen) : keys_(keys), screen_(screen) {}

  // A field at (r, c), shown at once in the unselected colour. `mask` empty:
  // none.
  Form& field(int r, int c, FieldTarget target, std::string mask = {},
              std::optional<FieldRange> range = std::nullopt);
  // The same one column after the cursor.
  Form& fieldAfter(FieldTarget target, std::string mask = {},
                   std::optional<FieldRange> range = std::nullopt);
  Form& date(int r, int c, Date& d) { return field(r, c, &d); }
  Form& number(int r, int c, Number& n, std::string mask = {},
               std::optional<FieldRange> range = std::nullopt) {
    return field(r, c, &n, std::move(mask), range);
  }
  Form& text(int r, int c, std::string& s, std::string mask = {}) {
    return field(r, c, &s, std::move(mask));
  }

  // Lets the user edit the fields, from the first. The fields stay declared,
  // so the same form can be edited again. The cursor stands at (23, 0)
  // afterwards; its visibility is the caller's.
  void edit(RefusedOnEsc refused = RefusedOnEsc::Keep);
  // Whether the last edit() ended with Esc.
  bool leftWithEsc() const { return leftWithEsc_; }

  const std::vector<PendingField>& fields() const { return fields_; }

 private:
  Keyboard& keys_;
  Screen& screen_;
  std::vector<PendingField> fields_;
  bool leftWithEsc_ = false;
};

}  // namespace tavo3
