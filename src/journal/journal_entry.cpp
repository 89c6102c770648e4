// Writing and reading journal lines. Lines are written with nlohmann-json in
// a fixed key order and read with simdjson, which keeps a replay of a
// million lines fast. The hash covers the written bytes, so a reader never
// needs to serialise an entry again to check it.
#include "journal/journal_entry.h"

#include <simdjson.h>

#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/cp437.h"
#include "base/number.h"
#include "journal/journal_file.h"
#include "journal/sha256.h"

namespace tavo3::journal {

namespace {

// Both kindName and kindFromName read this table, so the name written under "art" is also the one
// recognised. A renamed kind makes lines already on the disk fail in parseInto as an unknown kind.
constexpr std::array<std::pair<Kind, std::string_view>, kKindCount> kKinds{{
    {Kind::Takeover, "uebernahme"},
    {Kind::New, "neu"},
    {Kind::Change, "aenderung"},
    {Kind::Deletion, "loeschung"},
    {Kind::Reorganisation, "reorganisation"},
    {Kind::SystemData, "systemdaten"},
    {Kind::Start, "start"},
    {Kind::End, "ende"},
    {Kind::Interrupted, "abbruch"},
    {Kind::OutsideChange, "fremdaenderung"},
    {Kind::Continuation, "fortsetzung"},
    {Kind::OpeningBalance, "anfangsbestand"},
    {Kind::CashCount, "kassensturz"},
}};

// The key carries its comma and the value's opening quote, so the end of a line has one fixed
// length: 14 bytes here, 64 hex digits and the closing "} make 80. hashState and checkHash find
// the key by counting back from the end, without parsing.
constexpr std::string_view kHashKey = ",\"pruefwert\":\"";
constexpr std::size_t kHexLength = 64;
// ,"pruefwert":"<64 hex>"}
constexpr std::size_t kHashTail = kHashKey.size() + kHexLength + 2;

using ordered = nlohmann::ordered_json;

// Gives null for no booking, otherwise an object with every field as text, numbers included. The
// fields follow the order of the BookingField values; PlainCursor::booking accepts one order
// alone, and lines in another order still read, but through the slower parser.
ordered bookingJson(const std::optional<Booking>& b) {
  if (!b) return nullptr;
  ordered o = ordered::object();
  for (int i = 0; i < kBookingFieldCount; ++i) {
    const auto f = static_cast<BookingField>(i);
    o[std::string(fieldName(f))] = storedText(*b, f);
  }
  return o;
}

// Cents as the table's text of a field with two decimals: "-0.50", "114.00".
std::string amountText(Cents c) {
  const bool negative = c < 0;
  // The sign is removed in unsigned arithmetic, because negating the smallest Cents value in its
  // signed type would overflow. For -50, a is 50 and the text becomes "-0.50".
  const std::uint64_t a =
      negative ? 0 - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c);
  std::string s = negative ? "-" : "";
  s += std::to_string(a / 100);
  s += '.';
  // The two decimals are written digit by digit so that a zero in the tens place stays: 1205 gives
  // "12", then 120 % 10 = 0, then 5, so "12.05".
  s += static_cast<char>('0' + a / 10 % 10);
  s += static_cast<char>('0' + a % 10);
  return s;
}

// The null for no balance is a value of its own: a register's first opening balance is written
// with "alt" null, and readBalance turns that back into an empty optional.
ordered balanceJson(const std::optional<BalanceOn>& b) {
  if (!b) return nullptr;
  return ordered{{"betrag", b->amount}, {"datum", b->date}};
}

// Denominations as "500.00", "0.01": the keys a reader sees first.
std::string denominationKey(std::uint32_t cents) {
  // Two decimals are written even for whole amounts, since denominationCents refuses a key without
  // them: 50000 gives "500.00" and 1 gives "0.01".
  std::string s = std::to_string(cents / 100) + '.' + std::to_string(cents / 10 % 10) +
                  std::to_string(cents % 10);
  return s;
}

// Accepts lower-case digits alone. A hash in upper case therefore counts as missing, not as
// differing.
bool isHex(std::string_view s) {
  if (s.size() != kHexLength) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

// The text form of one field as it stands in a journal line; bookingFromStored is its counterpart,
// so a change of format here needs the same change there.
std::string storedText(const Booking& b, BookingField f) {
  switch (f) {
    case BookingField::Date: {
      // An empty date becomes an empty text. On reading, that text fails the shape test in
      // bookingFromStored and the booking keeps its default date, so the state survives the round
      // trip.
      if (b.date.empty()) return {};
      const std::string d = b.date.stored();
      // Puts dashes between the parts of the eight-digit form, so 20240131 becomes 2024-01-31.
      return d.substr(0, 4) + '-' + d.substr(4, 2) + '-' + d.substr(6, 2);
    }
    case BookingField::Source:
      return std::to_string(b.source);
    case BookingField::Text:
      return cp437::toUtf8(b.text);
    case BookingField::Gross:
      return amountText(b.gross);
    case BookingField::Net:
      return amountText(b.net);
    case BookingField::Vat:
      return amountText(b.vat);
    case BookingField::RateSelector:
      return std::to_string(b.rateSelector);
  }
  return {};
}

// Turns the seven texts back into a booking; they must lie in the array at the index of their
// BookingField value. Nothing is reported from here: a date that does not fit leaves the default
// date in place, and both reading routes rely on this one conversion to give the same booking.
Booking bookingFromStored(const std::array<std::string_view, kBookingFieldCount>& texts) {
  const auto text = [&](BookingField f) { return texts[static_cast<std::size_t>(f)]; };
  Booking b;
  const std::string_view d = text(BookingField::Date);
  // The length is tested first, so the indexing and the cuts below stay inside the text. The
  // digits are then joined without the dashes, 2024-01-31 to 20240131, the form parseStored takes.
  if (d.size() == 10 && d[4] == '-' && d[7] == '-') {
    const std::string digits =
        std::string(d.substr(0, 4)) + std::string(d.substr(5, 2)) + std::string(d.substr(8, 2));
    if (const auto parsed = Date::parseStored(digits)) b.date = *parsed;
  }
  b.source = wholeOf(parseNumber(text(BookingField::Source)));
  b.text = cp437::lit(text(BookingField::Text));
  b.gross = storedCents(text(BookingField::Gross));
  b.net = storedCents(text(BookingField::Net));
  b.vat = storedCents(text(BookingField::Vat));
  b.rateSelector = wholeOf(parseNumber(text(BookingField::RateSelector)));
  return b;
}

std::string_view kindName(Kind k) {
  for (const auto& [kind, name] : kKinds)
    if (kind == k) return name;
  // "?" stands for a kind that has no row in kKinds. kindFromName does not know it, so a line
  // written with it would be refused on reading.
  return "?";
}

std::optional<Kind> kindFromName(std::string_view name) {
  for (const auto& [kind, n] : kKinds)
    if (n == name) return kind;
  return std::nullopt;
}

// Writes the entry as one line, without a line break, and stores the line's hash in e.hash, which
// is why the entry is not const. The caller must have set e.previous before. The order of the keys
// matters: plainLine reads nr, zeit, art, satz, vorher, nachher, an optional markiert, vorgaenger
// and pruefwert in just this order, and a line with other keys between them goes to the general
// parser.
std::string toLine(Entry& e) {
  ordered o = ordered::object();
  o["nr"] = e.number;
  o["zeit"] = e.time;
  o["art"] = std::string(kindName(e.kind));
  // An entry without a record number gets null instead of no key, because plainLine expects "satz"
  // in every line it takes.
  o["satz"] = e.record ? ordered(*e.record) : ordered(nullptr);
  o["vorher"] = bookingJson(e.before);
  o["nachher"] = bookingJson(e.after);
  // Has to follow "nachher" directly; plainLine looks for it at that place and nowhere else.
  if (e.marked) o["markiert"] = *e.marked;
  if (e.recordCount) o["anzahl"] = *e.recordCount;
  // Both lists are written for this kind even when they are empty, so a reader can tell an empty
  // list from a missing one.
  if (e.kind == Kind::Reorganisation) {
    o["entfernt"] = e.removed;
    ordered kept = ordered::array();
    for (const auto& [first, last] : e.kept)
      kept.push_back(ordered::array({first, last}));
    o["behalten"] = kept;
  }
  // The variable's name is the key, so of two changes to the same name the later one replaces the
  // earlier in the line.
  if (e.kind == Kind::SystemData) {
    ordered vars = ordered::object();
    for (const VariableChange& v : e.variables)
      vars[v.name] = ordered{{"alt", v.before}, {"neu", v.after}};
    o["variablen"] = vars;
  }
  if (e.version) o["version"] = *e.version;
  if (e.digest) o["xxh3"] = *e.digest;
  if (e.fieldsDigest) o["felder"] = *e.fieldsDigest;
  if (e.format) o["format"] = *e.format;
  if (e.hashName) o["hash"] = *e.hashName;
  if (e.noticedEnd)
    o["protokollende"] = ordered{{"nr", e.noticedEnd->first}, {"pruefwert", e.noticedEnd->second}};
  if (e.file) o["datei"] = *e.file;
  if (e.lastNumber) o["letzte_nr"] = *e.lastNumber;
  if (e.cutText) o["abgeschnitten"] = *e.cutText;
  if (e.cutLength) o["laenge"] = *e.cutLength;
  if (e.cashRegister) o["kasse"] = *e.cashRegister;
  // Both keys are written whatever their value, as parseInto demands both for this kind. A null
  // "alt" is accepted there, but a null "neu" is refused, so openingAfter must be set.
  if (e.kind == Kind::OpeningBalance) {
    o["alt"] = balanceJson(e.openingBefore);
    o["neu"] = balanceJson(e.openingAfter);
  }
  // Without e.count none of these keys are written, and parseInto would then refuse the line,
  // since readCount needs them.
  if (e.kind == Kind::CashCount && e.count) {
    const CountDetails& c = *e.count;
    o["soll"] = c.expected;
    o["ist"] = c.counted;
    o["differenz"] = c.difference;
    // An object, even an empty one, means counted by denominations; null means the total was given
    // without them. readCount sets byDenominations by this difference.
    if (c.byDenominations) {
      ordered pieces = ordered::object();
      for (const auto& [value, n] : c.denominations)
        pieces[denominationKey(value)] = n;
      o["stueckelung"] = pieces;
    } else {
      o["stueckelung"] = nullptr;
    }
    o["gebucht"] = c.booked;
  }
  // Stands inside the hashed text, so each hash also covers the hash of the entry before it, and a
  // change to an earlier line shows in the chain.
  o["vorgaenger"] = e.previous;
  // Bytes that are no UTF-8 (a cut line may end inside a character) become
  // U+FFFD, so every line is valid UTF-8.
  std::string body = o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The hash is taken over the complete object, closing brace included, before its own key is
  // added. A body {"nr":1,...} is hashed as it is and then written as
  // {"nr":1,...,"pruefwert":"..."}. The readers undo this by cutting the last 80 bytes and hashing
  // a "}" after the rest.
  e.hash = sha256Hex(body);
  body.pop_back();  // the closing brace
  body += kHashKey;
  body += e.hash;
  body += "\"}";
  return body;
}

// Tells a line that carries no readable hash (Missing) from one whose hash does not fit its bytes
// (Differs). It works in a fixed buffer without allocating; checkHash cuts the line in the same
// way and has to change together with it.
HashState hashState(std::string_view line) {
  // The length test comes first: on a shorter line the cut before the last two bytes could throw,
  // and the subtraction below would wrap around.
  if (line.size() < kHashTail + 1 || line.substr(line.size() - 2) != "\"}")
    return HashState::Missing;
  const std::size_t keyAt = line.size() - kHashTail;
  if (line.substr(keyAt, kHashKey.size()) != kHashKey) return HashState::Missing;
  const std::string_view stated = line.substr(keyAt + kHashKey.size(), kHexLength);
  if (!isHex(stated)) return HashState::Missing;
  Sha256 hash;
  hash.update(line.substr(0, keyAt));
  hash.update("}");
  char computed[Sha256::kHexLength];
  hash.finishHex(computed);
  // The view is built with an explicit length, so the comparison does not depend on a terminating
  // zero in the buffer.
  return stated == std::string_view(computed, sizeof computed) ? HashState::Holds
                                                               : HashState::Differs;
}

// Returns the stated and the computed hash for the caller to compare; a result does not mean that
// they agree. nullopt comes in the cases where hashState says Missing.
std::optional<HashCheck> checkHash(std::string_view line) {
  if (line.size() < kHashTail + 1 || line.substr(line.size() - 2) != "\"}") return std::nullopt;
  const std::size_t keyAt = line.size() - kHashTail;
  if (line.substr(keyAt, kHashKey.size()) != kHashKey) return std::nullopt;
  HashCheck h;
  h.stated = std::string(line.substr(keyAt + kHashKey.size(), kHexLength));
  if (!isHex(h.stated)) return std::nullopt;
  // The line up to the key, then the closing brace, without a copy.
  Sha256 hash;
  hash.update(line.substr(0, keyAt));
  hash.update("}");
  // finishHex writes straight into the string, so the string must have its full length beforehand.
  h.computed.resize(Sha256::kHexLength);
  hash.finishHex(h.computed.data());
  return h;
}

namespace {

using simdjson::dom::element;

// The field a key of a booking object names, in the layout's order; -1 for
// another key.
int bookingFieldOf(std::string_view key) {
  for (int i = 0; i < kBookingFieldCount; ++i)
    if (key == fieldName(static_cast<BookingField>(i))) return i;
  return -1;
}

// Reads null as no booking. An object must hold all seven fields as texts, while unknown keys are
// passed over; out gets a booking only after every field was found.
bool readBooking(element v, std::optional<Booking>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  simdjson::dom::object obj;
  // In simdjson get() returns an error code, so a true result means failure. The readers below all
  // use it this way.
  if (v.get_object().get(obj)) return false;
  // One pass over the members; of equal keys the first counts, as a lookup
  // by key finds it.
  std::array<element, kBookingFieldCount> found;
  std::array<bool, kBookingFieldCount> seen{};
  for (auto [key, value] : obj) {
    const int f = bookingFieldOf(key);
    if (f < 0 || seen[static_cast<std::size_t>(f)]) continue;
    seen[static_cast<std::size_t>(f)] = true;
    found[static_cast<std::size_t>(f)] = value;
  }
  std::array<std::string_view, kBookingFieldCount> texts;
  // seen is asked first, because an element that was never assigned must not be read.
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (!seen[i] || found[i].get_string().get(texts[i])) return false;
  out = bookingFromStored(texts);
  return true;
}

// Copies the text, since the view points into the parser's buffers and the next line parsed
// overwrites them.
bool readString(element v, std::string& out) {
  std::string_view s;
  if (v.get_string().get(s)) return false;
  out.assign(s);
  return true;
}

// Fills a local balance first, so out is unchanged when a key is missing or has the wrong type. An
// element that is no object fails at the lookup of its keys.
bool readBalance(element v, std::optional<BalanceOn>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  element amount, date;
  BalanceOn b;
  if (v["betrag"].get(amount) || v["datum"].get(date) || !readString(amount, b.amount) ||
      !readString(date, b.date))
    return false;
  out = std::move(b);
  return true;
}

// "500.00" to 50000; nullopt for anything else.
std::optional<std::uint32_t> denominationCents(std::string_view key) {
  const std::size_t point = key.find('.');
  // Two characters must follow the point and at most six may precede it, so the value stays at or
  // below 99999999 and cannot overflow 32 bits. In "500.00" the point is at 3 and the length is 6,
  // which leaves the required 3.
  if (point == std::string_view::npos || point == 0 || key.size() - point != 3 || point > 6)
    return std::nullopt;
  std::uint32_t cents = 0;
  for (char c : key) {
    if (c == '.') continue;
    if (c < '0' || c > '9') return std::nullopt;
    // The point is skipped and the digits run on as one number: "500.00" goes 5, 50, 500, 5000,
    // 50000.
    cents = cents * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return cents;
}

bool readCount(simdjson::dom::object obj, CountDetails& c) {
  element v;
  if (obj["soll"].get(v) || !readString(v, c.expected)) return false;
  if (obj["ist"].get(v) || !readString(v, c.counted)) return false;
  if (obj["differenz"].get(v) || !readString(v, c.difference)) return false;
  if (obj["gebucht"].get(v) || v.get_bool().get(c.booked)) return false;
  if (obj["stueckelung"].get(v)) return false;
  // Leaves before byDenominations is set, so a count without denominations stays marked as such.
  if (v.is_null()) return true;
  simdjson::dom::object pieces;
  if (v.get_object().get(pieces)) return false;
  c.byDenominations = true;
  for (auto [key, n] : pieces) {
    const auto cents = denominationCents(key);
    std::uint64_t count = 0;
    // A number of pieces beyond 32 bits refuses the whole line; the cast below would otherwise cut
    // it silently.
    if (!cents || n.get_uint64().get(count) || count > UINT32_MAX) return false;
    c.denominations.emplace_back(*cents, static_cast<std::uint32_t>(count));
  }
  return true;
}

// A whole number in the range of T: a value beyond it is no value the
// program writes, never one cut to fit.
template <class T>
bool readUnsigned(element v, T& out) {
  std::uint64_t n = 0;
  // get_uint64 already fails for negative numbers and fractions; the second test handles narrower
  // types. For a 32-bit field 4294967295 passes and 4294967296 is refused.
  if (v.get_uint64().get(n) || n > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(n);
  return true;
}

// Appends to out, so it depends on the entry having been reset. On a failure the numbers read so
// far remain, and the caller has to discard the entry.
bool readNumbers(element v, std::vector<std::uint32_t>& out) {
  simdjson::dom::array a;
  if (v.get_array().get(a)) return false;
  for (element x : a) {
    std::uint32_t n = 0;
    if (!readUnsigned(x, n)) return false;
    out.push_back(n);
  }
  return true;
}

bool readRanges(element v, std::vector<Range>& out) {
  simdjson::dom::array a;
  if (v.get_array().get(a)) return false;
  for (element x : a) {
    simdjson::dom::array pair;
    std::uint32_t first = 0, last = 0;
    // The size is tested before the two elements are fetched, as value_unsafe skips the error
    // check that an absent element would need.
    if (x.get_array().get(pair) || pair.size() != 2 ||
        !readUnsigned(pair.at(0).value_unsafe(), first) ||
        !readUnsigned(pair.at(1).value_unsafe(), last))
      return false;
    out.emplace_back(first, last);
  }
  return true;
}

bool readNoticedEnd(element v, std::pair<std::uint64_t, std::string>& out) {
  element nr, hash;
  return !v["nr"].get(nr) && !v["pruefwert"].get(hash) && readUnsigned(nr, out.first) &&
         readString(hash, out.second);
}

bool readVariables(element v, std::vector<VariableChange>& out) {
  simdjson::dom::object vars;
  if (v.get_object().get(vars)) return false;
  for (auto [key, value] : vars) {
    VariableChange c;
    c.name = std::string(key);
    element before, after;
    if (value["alt"].get(before) || value["neu"].get(after) || !readString(before, c.before) ||
        !readString(after, c.after))
      return false;
    out.push_back(std::move(c));
  }
  return true;
}

// The keys an entry may carry, each found in one pass over the line's
// members; rarer keys of single kinds are looked up by name.
enum class Key {
  Nr,
  Time,
  Kind,
  Previous,
  Hash,
  Record,
  Before,
  After,
  Marked,
  Count,
  Removed,
  Kept,
  Variables,
  Version,
  Format,
  HashName,
  NoticedEnd,
  Digest,
  FieldsDigest,
  File,
  CutText,
  LastNumber,
  CutLength,
  CashRegister,
  // Must stay last: its value is the number of real keys and sizes the arrays found and seen in
  // parseInto. A new key goes before it and also needs a line in keyOf.
  None,
};
constexpr std::size_t kKeys = static_cast<std::size_t>(Key::None);

// The length in bytes picks the few names worth comparing. A new key must be entered under its
// exact length, or it comes out as None and parseInto passes over it without a message. Keys such
// as "alt" or "soll" give None on purpose, being looked up by name.
Key keyOf(std::string_view k) {
  switch (k.size()) {
    case 2:
      return k == "nr" ? Key::Nr : Key::None;
    case 3:
      return k == "art" ? Key::Kind : Key::None;
    case 4:
      return k == "zeit"   ? Key::Time
             : k == "satz" ? Key::Record
             : k == "hash" ? Key::HashName
             : k == "xxh3" ? Key::Digest
                           : Key::None;
    case 5:
      return k == "kasse" ? Key::CashRegister : k == "datei" ? Key::File : Key::None;
    case 6:
      return k == "vorher"   ? Key::Before
             : k == "anzahl" ? Key::Count
             : k == "felder" ? Key::FieldsDigest
             : k == "format" ? Key::Format
             : k == "laenge" ? Key::CutLength
                             : Key::None;
    case 7:
      return k == "nachher" ? Key::After : k == "version" ? Key::Version : Key::None;
    case 8:
      return k == "markiert"   ? Key::Marked
             : k == "entfernt" ? Key::Removed
             : k == "behalten" ? Key::Kept
                               : Key::None;
    case 9:
      return k == "pruefwert"   ? Key::Hash
             : k == "variablen" ? Key::Variables
             : k == "letzte_nr" ? Key::LastNumber
                                : Key::None;
    case 10:
      return k == "vorgaenger" ? Key::Previous : Key::None;
    case 13:
      return k == "protokollende"   ? Key::NoticedEnd
             : k == "abgeschnitten" ? Key::CutText
                                    : Key::None;
    default:
      return Key::None;
  }
}

// A cursor over a plain line: every step answers false at anything the
// shape does not allow.
class PlainCursor {
 public:
  explicit PlainCursor(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}

  bool atEnd() const { return p_ == end_; }
  // Moves on only when the whole text matches. After a failure the position is unchanged, so
  // callers can try "null" first and then another form at the same place.
  bool literal(std::string_view s) {
    if (static_cast<std::size_t>(end_ - p_) < s.size() || std::memcmp(p_, s.data(), s.size()) != 0)
      return false;
    p_ += s.size();
    return true;
  }
  // A whole number without leading zeros up to INT64_MAX; larger ones are
  // the parser's.
  bool number(std::uint64_t& v) {
    const char* from = p_;
    v = 0;
    // Stops after 19 digits, because 19 nines still fit into 64 unsigned bits while a twentieth
    // digit could overflow.
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9' && p_ - from < 19)
      v = v * 10 + static_cast<std::uint64_t>(*p_++ - '0');
    // Refuses an empty number, and "07" as JSON does, but lets a single "0" through.
    if (p_ == from || (*from == '0' && p_ - from > 1) ||
        v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return false;
    // A digit still standing here means the number was longer than 19 digits; it is refused, not
    // taken in part.
    return p_ == end_ || *p_ < '0' || *p_ > '9';
  }
  bool text(std::string_view& out) {
    if (p_ == end_ || *p_ != '"') return false;
    const char* from = ++p_;
    while (p_ < end_ && *p_ != '"') {
      // An escape would need decoding into a copy, and this route hands out views into the line,
      // so such texts are left to the parser. The cast keeps bytes from 0x80 up, parts of UTF-8
      // characters, from looking like negative and thus small values.
      if (*p_ == '\\' || static_cast<unsigned char>(*p_) < 0x20) return false;
      ++p_;
    }
    if (p_ == end_) return false;
    out = std::string_view(from, static_cast<std::size_t>(p_ - from));
    ++p_;
    return true;
  }
  bool booking(std::optional<std::array<std::string_view, kBookingFieldCount>>& out) {
    // out is not touched here, so an empty optional passed in stays empty and means no booking.
    if (literal("null")) return true;
    static constexpr std::array<std::string_view, kBookingFieldCount> kFieldKeys{
        "{\"DATUM\":", ",\"QUELLE\":", ",\"TEXT\":", ",\"BRUTTO\":",
        ",\"NETTO\":", ",\"BMWST\":",  ",\"MWST\":"};
    auto& texts = out.emplace();
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (!literal(kFieldKeys[i]) || !text(texts[i])) return false;
    return literal("}");
  }

 private:
  const char* p_;
  const char* end_;
};

// The program's own lines of bookings as the parser would read them.
bool quickEntry(const PlainLine& l, Entry& e) {
  const auto kind = kindFromName(l.kind);
  // Other kinds go to the general route, which checks the keys they require. Accepted here, an
  // opening balance without its balances would pass unnoticed.
  if (!kind || (*kind != Kind::Takeover && *kind != Kind::New && *kind != Kind::Change &&
                *kind != Kind::Deletion))
    return false;
  // Not an error message but a handover: the general route reads the line again, meets the same
  // number and names "satz" as the reason.
  if (l.record && *l.record > UINT32_MAX) return false;
  e.number = l.number;
  e.kind = *kind;
  if (l.record) e.record = static_cast<std::uint32_t>(*l.record);
  if (l.before) e.before = bookingFromStored(*l.before);
  if (l.after) e.after = bookingFromStored(*l.after);
  e.marked = l.marked;
  e.time.assign(l.time);
  e.previous.assign(l.previous);
  e.hash.assign(l.hash);
  return true;
}

// A fresh entry, but the texts every line has keep their room.
void resetEntry(Entry& e) {
  // Moves the three strings out and back to save an allocation per line. Their old contents come
  // back too, so after a failed parse they may still hold values of the line before.
  std::string time = std::move(e.time), previous = std::move(e.previous), hash = std::move(e.hash);
  e = Entry{};
  e.time = std::move(time);
  e.previous = std::move(previous);
  e.hash = std::move(hash);
}

}  // namespace

std::optional<Entry> parseLine(std::string_view line, std::string& why) {
  Entry e;
  if (!parseLineInto(line, e, why)) return std::nullopt;
  return e;
}

namespace {

// Tries the quick route first unless generalOnly is set, then the full parser. why is set on
// failure alone, and e may then be partly filled. The hash is merely read as text here; whether it
// fits the line is for hashState or checkHash to say.
bool parseInto(std::string_view line, Entry& e, std::string& why, bool generalOnly) {
  // One parser per thread: its buffers are reused from line to line. Its
  // depth limit (1024) is far above the program's three levels: a line
  // nested deeper is refused by the parser, and nothing here recurses.
  thread_local simdjson::dom::parser parser;
  element doc;
  if (line.size() > kMaxLineLength) {
    why = "die Zeile ist zu lang";
    return false;
  }
  resetEntry(e);
  if (!generalOnly) {
    if (const auto plain = plainLine(line); plain && quickEntry(*plain, e)) return true;
    resetEntry(e);  // what it took before it gave up
  }
  if (const auto err = parser.parse(line.data(), line.size()).get(doc)) {
    why = err == simdjson::DEPTH_ERROR ? "zu tief verschachteltes JSON" : "kein gültiges JSON";
    return false;
  }
  simdjson::dom::object obj;
  // Catches lines that are valid JSON but no object, such as a bare number or an array.
  if (doc.get_object().get(obj)) {
    why = "kein JSON-Objekt";
    return false;
  }
  // Of equal keys the first counts, as a lookup by key finds it.
  std::array<element, kKeys> found;
  std::array<bool, kKeys> seen{};
  for (auto [key, value] : obj) {
    const auto k = static_cast<std::size_t>(keyOf(key));
    if (k == kKeys || seen[k]) continue;
    seen[k] = true;
    found[k] = value;
  }
  std::string_view art;
  element v;
  // Besides answering whether the key was there, it puts the value into v, which named() and all
  // checks below share. It must therefore run right before the reader that uses v.
  const auto field = [&](Key key) {
    const auto k = static_cast<std::size_t>(key);
    if (!seen[k]) return false;
    v = found[k];
    return true;
  };
  const auto named = [&](const char* key) { return !obj[key].get(v); };
  // Presence is tested for all five keys before any type, so a missing key and a wrongly typed one
  // get different reasons.
  if (!field(Key::Nr) || !field(Key::Time) || !field(Key::Kind) || !field(Key::Previous) ||
      !field(Key::Hash)) {
    why = "ein Pflichtschlüssel fehlt";
    return false;
  }
  // Each key is fetched again, because the test above left v at the last key. After the first
  // failure the remaining steps are skipped.
  bool ok = field(Key::Nr) && readUnsigned(v, e.number);
  ok = ok && field(Key::Time) && readString(v, e.time);
  ok = ok && field(Key::Kind) && !v.get_string().get(art);
  ok = ok && field(Key::Previous) && readString(v, e.previous);
  ok = ok && field(Key::Hash) && readString(v, e.hash);
  if (!ok) {
    why = "ein Pflichtschlüssel hat den falschen Typ";
    return false;
  }
  auto kind = kindFromName(art);
  if (!kind) {
    why = "unbekannte Art \"" + std::string(art) + "\"";
    return false;
  }
  e.kind = *kind;
  // The first key that does not hold a value of its kind and range.
  const char* wrong = nullptr;
  const auto check = [&](const char* key, bool fits) {
    if (!fits && !wrong) wrong = key;
  };
  // "satz" may be null, as toLine writes it for entries without a record. The optionals are filled
  // before the reading succeeds, which does no harm as any failure refuses the whole entry.
  if (field(Key::Record) && !v.is_null()) check("satz", readUnsigned(v, e.record.emplace()));
  if (field(Key::Before)) check("vorher", readBooking(v, e.before));
  if (field(Key::After)) check("nachher", readBooking(v, e.after));
  if (field(Key::Marked)) check("markiert", !v.get_bool().get(e.marked.emplace()));
  if (field(Key::Count)) check("anzahl", readUnsigned(v, e.recordCount.emplace()));
  if (field(Key::Removed)) check("entfernt", readNumbers(v, e.removed));
  if (field(Key::Kept)) check("behalten", readRanges(v, e.kept));
  if (field(Key::Variables)) check("variablen", readVariables(v, e.variables));
  if (field(Key::Version)) check("version", readString(v, e.version.emplace()));
  if (field(Key::Format)) check("format", readUnsigned(v, e.format.emplace()));
  if (field(Key::HashName)) check("hash", readString(v, e.hashName.emplace()));
  if (field(Key::NoticedEnd)) check("protokollende", readNoticedEnd(v, e.noticedEnd.emplace()));
  if (field(Key::Digest)) check("xxh3", readString(v, e.digest.emplace()));
  if (field(Key::FieldsDigest)) check("felder", readString(v, e.fieldsDigest.emplace()));
  if (field(Key::File)) check("datei", readString(v, e.file.emplace()));
  if (field(Key::CutText)) check("abgeschnitten", readString(v, e.cutText.emplace()));
  if (field(Key::LastNumber)) check("letzte_nr", readUnsigned(v, e.lastNumber.emplace()));
  if (field(Key::CutLength)) check("laenge", readUnsigned(v, e.cutLength.emplace()));
  if (field(Key::CashRegister)) check("kasse", readUnsigned(v, e.cashRegister.emplace()));
  // These keys are required for this kind, so a missing one is reported like one of the wrong
  // type. A null "neu" reads without error but leaves openingAfter empty, which the last condition
  // refuses.
  if (e.kind == Kind::OpeningBalance) {
    check("alt", named("alt") && readBalance(v, e.openingBefore));
    check("neu", named("neu") && readBalance(v, e.openingAfter) && e.openingAfter);
    check("kasse", e.cashRegister.has_value());
  }
  if (e.kind == Kind::CashCount)
    check("kasse", e.cashRegister && readCount(obj, e.count.emplace()));
  if (wrong) {
    why = std::string("der Schlüssel \"") + wrong + "\" hat den falschen Typ oder Wertebereich";
    return false;
  }
  return true;
}

}  // namespace

// Lets a caller reuse one entry over many lines; what the previous line left in it is reset, apart
// from texts that a failed parse does not overwrite.
bool parseLineInto(std::string_view line, Entry& e, std::string& why) {
  return parseInto(line, e, why, false);
}

// Leaves out the quick route, so its result can be held against that of parseLineInto, which has
// to be the same for the same line.
bool parseLineGeneral(std::string_view line, Entry& e, std::string& why) {
  return parseInto(line, e, why, true);
}

// Takes a line of exactly the shape toLine gives to booking entries. nullopt means just that the
// line is not of this shape, not that it is damaged. The texts in the result are views into line
// and last no longer than its bytes.
std::optional<PlainLine> plainLine(std::string_view line) {
  // The cursor does not look at the encoding, whereas the JSON parser refuses invalid UTF-8.
  // Without this test the quick route would accept lines that the general one rejects.
  if (!simdjson::validate_utf8(line)) return std::nullopt;
  PlainCursor c(line);
  PlainLine l;
  std::uint64_t n = 0;
  if (!c.literal("{\"nr\":") || !c.number(l.number) || !c.literal(",\"zeit\":") ||
      !c.text(l.time) || !c.literal(",\"art\":") || !c.text(l.kind) || !c.literal(",\"satz\":"))
    return std::nullopt;
  if (!c.literal("null")) {
    if (!c.number(n)) return std::nullopt;
    l.record = n;
  }
  if (!c.literal(",\"vorher\":") || !c.booking(l.before) || !c.literal(",\"nachher\":") ||
      !c.booking(l.after))
    return std::nullopt;
  // The key may be absent, and l.marked then stays unset. Once the key is there, anything but true
  // or false gives the line up.
  if (c.literal(",\"markiert\":")) {
    if (c.literal("true"))
      l.marked = true;
    else if (c.literal("false"))
      l.marked = false;
    else
      return std::nullopt;
  }
  // Nothing may follow the closing brace, so the line has to come without its line break; trailing
  // blanks send it to the general parser.
  if (!c.literal(",\"vorgaenger\":") || !c.text(l.previous) || !c.literal(",\"pruefwert\":") ||
      !c.text(l.hash) || !c.literal("}") || !c.atEnd())
    return std::nullopt;
  return l;
}

}  // namespace tavo3::journal
