// The booking value's fields, the layout of a table's records and the
// record accessor. A read at the layout's place costs no name comparison; a
// field that is missing is asked for by name, so the error line names it.
#include "books/booking.h"

#include <cmath>

#include "books/booking_table.h"
#include "storage/dbf.h"

namespace tavo3 {

std::string_view fieldName(BookingField f) {
  // Indexed by the enum's value, so the names must stand in the order of BookingField.
  static constexpr std::array<std::string_view, kBookingFieldCount> kNames{
      "DATUM", "QUELLE", "TEXT", "BRUTTO", "NETTO", "BMWST", "MWST"};
  return kNames[static_cast<int>(f)];
}

Cents centsOf(double amount) {
  // Rounded, not truncated: 19.99 * 100 comes out just below 1999 in a double and would lose a
  // cent.
  return std::llround(amount * 100.0);
}

// Counts digits as an integer and steps over the point, so "  -12.50" collects 1250 with decimals
// at 2 and returns -1250, without passing through a double.
Cents storedCents(std::string_view field) {
  const std::size_t width = field.size();
  std::size_t i = 0;
  while (i < width && field[i] == ' ')
    ++i;
  if (i == width) return 0;
  bool negative = false;
  if (field[i] == '-') {
    negative = true;
    ++i;
  }
  Cents v = 0;
  // decimals stays -1 until the point is seen; a second point then ends the loop early and leads
  // to parseNumber.
  int digits = 0, decimals = -1;
  for (; i < width; ++i) {
    const char ch = field[i];
    if (ch >= '0' && ch <= '9') {
      // The table's amounts are 12 characters wide; a journal's text may be
      // longer, and past 18 digits the count would overflow: such a text is
      // read as the table reads it.
      if (digits == 18) break;
      v = v * 10 + (ch - '0');
      ++digits;
      if (decimals >= 0) ++decimals;
    } else if (ch == '.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  // Only a text read to its end with exactly two decimals is taken as counted. "12" or "12.5" has
  // a digit count that is not in cents, so parseNumber and centsOf handle it.
  if (i == width && digits > 0 && decimals == 2) return negative ? -v : v;
  return centsOf(parseNumber(field));
}

bool isInternalTransferText(std::string_view text) {
  // Blanks after the text cannot change its first six characters.
  return text.starts_with("INTERN");
}

// Starts misfit_ as nullopt because the member's default is Date, which makes a
// default-constructed layout, having no fields, count as a misfit.
BookingLayout::BookingLayout(const std::vector<FieldDef>& fields) : misfit_(std::nullopt) {
  places_.fill(Place{});
  const std::vector<FieldDef>& own = bookingFields();
  // Byte 0 of a record is the deletion flag, so the first field begins at 1.
  int offset = 1;
  for (std::size_t n = 0; n < fields.size(); ++n) {
    for (int k = 0; k < kBookingFieldCount; ++k) {
      Place& p = places_[static_cast<std::size_t>(k)];
      // The first field of a name wins; a later duplicate finds number already set.
      if (p.number < 0 && fields[n].name == own[static_cast<std::size_t>(k)].name)
        p = Place{static_cast<int>(n), offset, fields[n].width};
    }
    // Fields the program does not know advance the offset too, or all places after them would be
    // wrong.
    offset += fields[n].width;
  }
  recordLength_ = static_cast<std::size_t>(offset);
  for (int k = 0; k < kBookingFieldCount && !misfit_; ++k) {
    const Place& p = places_[static_cast<std::size_t>(k)];
    const FieldDef& want = own[static_cast<std::size_t>(k)];
    // Order and extra fields make no misfit, only a missing field, type or width. The test for a
    // missing one must come first, as its number -1 cannot index fields.
    if (p.number < 0 || fields[static_cast<std::size_t>(p.number)].type != want.type ||
        p.width != want.width)
      misfit_ = static_cast<BookingField>(k);
  }
}

// The view points into the caller's record bytes and lasts no longer than they do.
std::string_view BookingLayout::raw(const char* record, BookingField f) const {
  const Place& p = places_[index(f)];
  if (p.number < 0) return {};
  return std::string_view(record + p.offset, static_cast<std::size_t>(p.width));
}

int wholeOf(double v) {
  // The bound keeps the cast within int and turns infinity into 0; NaN already fails the first
  // comparison. So 3.0 gives 3, and 2.5 gives 0.
  return v == std::floor(v) && std::fabs(v) < 1e9 ? static_cast<int>(v) : 0;
}

void BookingLayout::readAnyLayout(const char* r, StoredBooking& k) const {
  std::string_view d = raw(r, BookingField::Date);
  while (!d.empty() && d.back() == ' ')
    d.remove_suffix(1);
  while (!d.empty() && d.front() == ' ')
    d.remove_prefix(1);
  // The target may still hold the previous booking, so the date is emptied before a parse that can
  // fail.
  k.date = Date();
  if (d.size() == 8)
    if (auto parsed = Date::parseStored(d)) k.date = *parsed;
  k.source = wholeOf(parseNumber(raw(r, BookingField::Source)));
  std::string_view t = raw(r, BookingField::Text);
  while (!t.empty() && t.back() == ' ')
    t.remove_suffix(1);
  k.text.assign(t);
  k.gross = storedCents(raw(r, BookingField::Gross));
  k.net = storedCents(raw(r, BookingField::Net));
  k.vat = storedCents(raw(r, BookingField::Vat));
  k.rateSelector = wholeOf(parseNumber(raw(r, BookingField::RateSelector)));
}

// Sets every member of k, since callers may reuse it from record to record. The fixed places and
// single digits below hold only without a misfit; any other layout goes through readAnyLayout.
void BookingLayout::read(const char* r, std::uint32_t recno, StoredBooking& k) const {
  k.recno = recno;
  k.deleted = r[0] == '*';
  if (misfit_) {
    readAnyLayout(r, k);
    return;
  }
  const char* d = r + offset(BookingField::Date);
  k.date = Date();
  if (dbf::dateKey(d) != 0) {
    auto parsed = Date::parseStored(std::string_view(d, 8));
    if (parsed) k.date = *parsed;
  }
  // One digit each in the program's layout; a blank reads as 0.
  const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : 0; };
  k.source = digit(r[offset(BookingField::Source)]);
  std::size_t len = static_cast<std::size_t>(width(BookingField::Text));
  const char* t = r + offset(BookingField::Text);
  while (len > 0 && t[len - 1] == ' ')
    --len;
  k.text.assign(t, len);
  const auto amount = [&](BookingField f) {
    return storedCents(std::string_view(r + offset(f), static_cast<std::size_t>(width(f))));
  };
  k.gross = amount(BookingField::Gross);
  k.net = amount(BookingField::Net);
  k.vat = amount(BookingField::Vat);
  k.rateSelector = digit(r[offset(BookingField::RateSelector)]);
}

int BookingRecord::fieldNumber(BookingField f) const {
  return table_.layout().number(f);
}

int BookingRecord::require(BookingField f) const {
  return table_.require(f);
}

// No value is kept here: each call asks the table again, so after the table moves the same
// accessor reads the new current record.
Number BookingRecord::number(BookingField f) const {
  return table_.number(f);
}

Date BookingRecord::date() const {
  return table_.date(BookingField::Date);
}

std::string BookingRecord::text() const {
  return table_.text(BookingField::Text);
}

Booking BookingRecord::read() const {
  std::string t = text();
  // For an all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
  // is erased.
  t.erase(t.find_last_not_of(' ') + 1);
  // The table hands the amounts over as doubles; centsOf brings them back to whole cents.
  return Booking{date(),         wholeOf(source()), std::move(t),           centsOf(gross()),
                 centsOf(net()), centsOf(vat()),    wholeOf(rateSelector())};
}

void BookingRecord::store(BookingField f, double value) {
  table_.store(f, value);
}

void BookingRecord::storeDate(Date d) {
  table_.store(BookingField::Date, d);
}

// Passed on as given, without trimming; trailing blanks come off in read().
void BookingRecord::storeText(std::string_view text) {
  table_.store(BookingField::Text, text);
}

}  // namespace tavo3
