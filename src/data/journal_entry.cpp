// Writing and reading journal lines. Lines are written with nlohmann-json in
// a fixed key order and read with simdjson, which keeps a replay of a
// million lines fast. The hash covers the written bytes, so a reader never
// needs to serialise an entry again to check it.
#include "data/journal_entry.h"

#include <simdjson.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

namespace tavo3::journal {

namespace {

// Turns a journal entry into one compact JSON line and back. toLine builds the object, hashes its
// complete text and then splices the hash in as the last key; checkHash undoes that splice on the
// raw bytes and returns the stated and the computed hash, leaving the comparison to its caller.
// parseLine reads the fields without checking the hash, so a reader that needs both must call
// both. The kind names in this table serve both directions: after a name is changed here, lines
// written with the old one are refused.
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

// Must match the compact form toLine writes, without blanks: checkHash looks for exactly these
// bytes at a fixed distance from the end of the line.
constexpr std::string_view kHashKey = ",\"pruefwert\":\"";
constexpr std::size_t kHexLength = 64;
// ,"pruefwert":"<64 hex>"}
constexpr std::size_t kHashTail = kHashKey.size() + kHexLength + 2;

using ordered = nlohmann::ordered_json;

// An absent booking becomes null rather than a missing key, and readBooking turns null back into
// an empty optional.
ordered bookingJson(const std::optional<Booking>& b) {
  if (!b) return nullptr;
  ordered o = ordered::object();
  for (std::size_t i = 0; i < Booking::kNames.size(); ++i)
    o[Booking::kNames[i]] = b->fields[i];
  return o;
}

ordered balanceJson(const std::optional<BalanceOn>& b) {
  if (!b) return nullptr;
  return ordered{{"betrag", b->amount}, {"datum", b->date}};
}

// Denominations as "500.00", "0.01": the keys a reader sees first.
std::string denominationKey(std::uint32_t cents) {
  // Integer arithmetic keeps the key exact and always gives two decimals: 50000 becomes "500" +
  // "." + "0" + "0", and 5 becomes "0.05". denominationCents relies on those two decimals.
  std::string s = std::to_string(cents / 100) + '.' + std::to_string(cents / 10 % 10) +
                  std::to_string(cents % 10);
  return s;
}

// Accepts lower-case digits only, as hexOf produces them; an upper-case hash makes checkHash
// return nothing.
bool isHex(std::string_view s) {
  if (s.size() != kHexLength) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string_view kindName(Kind k) {
  for (const auto& [kind, name] : kKinds)
    if (kind == k) return name;
  // For a value not in the table. kindFromName does not know "?", so parseLine would refuse such a
  // line.
  return "?";
}

std::optional<Kind> kindFromName(std::string_view name) {
  for (const auto& [kind, n] : kKinds)
    if (n == name) return kind;
  return std::nullopt;
}

namespace {

// The array is taken by reference so that sizeof gives its full 32 bytes; a pointer parameter
// would give the size of a pointer. The high half of each byte comes first: 0xA3 becomes "a3".
std::string hexOf(const unsigned char (&out)[crypto_hash_sha256_BYTES]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(2 * sizeof out, '0');
  for (std::size_t i = 0; i < sizeof out; ++i) {
    hex[2 * i] = kDigits[out[i] >> 4];
    hex[2 * i + 1] = kDigits[out[i] & 15];
  }
  return hex;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hexOf(out);
}

// Takes the entry by non-const reference because the computed hash is also stored in e.pruefwert.
// The order of the assignments is the order of the keys in the line, and so part of what is
// hashed.
std::string toLine(Entry& e) {
  ordered o = ordered::object();
  o["nr"] = e.nr;
  o["zeit"] = e.zeit;
  o["art"] = std::string(kindName(e.kind));
  // satz, vorher and nachher are written in every line, as null when absent; the optional keys
  // further down are left out instead.
  o["satz"] = e.satz ? ordered(*e.satz) : ordered(nullptr);
  o["vorher"] = bookingJson(e.vorher);
  o["nachher"] = bookingJson(e.nachher);
  if (e.markiert) o["markiert"] = *e.markiert;
  if (e.anzahl) o["anzahl"] = *e.anzahl;
  // Chosen by kind, not by content: a reorganisation that removed nothing still writes both lists,
  // as empty arrays.
  if (e.kind == Kind::Reorganisation) {
    o["entfernt"] = e.entfernt;
    ordered kept = ordered::array();
    for (const auto& [first, last] : e.behalten)
      kept.push_back(ordered::array({first, last}));
    o["behalten"] = kept;
  }
  if (e.kind == Kind::SystemData) {
    ordered vars = ordered::object();
    for (const VariableChange& v : e.variablen)
      vars[v.name] = ordered{{"alt", v.before}, {"neu", v.after}};
    o["variablen"] = vars;
  }
  if (e.version) o["version"] = *e.version;
  if (e.xxh3) o["xxh3"] = *e.xxh3;
  if (e.datei) o["datei"] = *e.datei;
  if (e.letzte_nr) o["letzte_nr"] = *e.letzte_nr;
  if (e.abgeschnitten) o["abgeschnitten"] = *e.abgeschnitten;
  if (e.laenge) o["laenge"] = *e.laenge;
  if (e.cashRegister) o["kasse"] = *e.cashRegister;
  if (e.kind == Kind::OpeningBalance) {
    o["alt"] = balanceJson(e.openingBefore);
    o["neu"] = balanceJson(e.openingAfter);
  }
  // parseLine refuses a cash count that lacks these keys, so an entry of this kind needs its count
  // filled in to be readable again.
  if (e.kind == Kind::CashCount && e.count) {
    const CountDetails& c = *e.count;
    o["soll"] = c.expected;
    o["ist"] = c.counted;
    o["differenz"] = c.difference;
    if (c.byDenominations) {
      ordered pieces = ordered::object();
      for (const auto& [value, n] : c.denominations)
        pieces[denominationKey(value)] = n;
      o["stueckelung"] = pieces;
    } else {
      // Null says that the count was not made by denominations, which differs from an empty
      // object: readCount sets byDenominations for the latter.
      o["stueckelung"] = nullptr;
    }
    o["gebucht"] = c.booked;
  }
  o["vorgaenger"] = e.vorgaenger;
  // Bytes that are no UTF-8 (a cut line may end inside a character) become
  // U+FFFD, so every line is valid UTF-8.
  std::string body = o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The hash is taken while the closing brace is still there, so it covers a complete JSON object,
  // vorgaenger included. checkHash has to rebuild exactly these bytes.
  e.pruefwert = sha256Hex(body);
  body.pop_back();  // the closing brace
  body += kHashKey;
  body += e.pruefwert;
  body += "\"}";
  return body;
}

// Works from the end of the line, without parsing JSON. The tail is 14 + 64 + 2 = 80 bytes, so in
// a line of 300 bytes the key must start at byte 220. Nothing is returned when the tail does not
// have this form; differing hashes are still returned as a result.
std::optional<HashCheck> checkHash(std::string_view line) {
  if (line.size() < kHashTail + 1 || line.substr(line.size() - 2) != "\"}") return std::nullopt;
  const std::size_t keyAt = line.size() - kHashTail;
  if (line.substr(keyAt, kHashKey.size()) != kHashKey) return std::nullopt;
  HashCheck h;
  h.stated = std::string(line.substr(keyAt + kHashKey.size(), kHexLength));
  if (!isHex(h.stated)) return std::nullopt;
  // The line up to the key, then the closing brace, without a copy.
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(line.data()), keyAt);
  // In the line this brace stands after the hash, but toLine hashed it directly behind the last
  // key before it.
  const unsigned char brace = '}';
  crypto_hash_sha256_update(&state, &brace, 1);
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, out);
  h.computed = hexOf(out);
  return h;
}

namespace {

using simdjson::dom::element;

// Fills a local booking first, so `out` keeps its value when a field is missing or is not a
// string. Null is valid and clears it.
bool readBooking(element v, std::optional<Booking>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  simdjson::dom::object obj;
  if (v.get_object().get(obj)) return false;
  Booking b;
  for (std::size_t i = 0; i < Booking::kNames.size(); ++i) {
    std::string_view s;
    if (obj[Booking::kNames[i]].get_string().get(s)) return false;
    b.fields[i] = std::string(s);
  }
  out = std::move(b);
  return true;
}

bool readString(element v, std::string& out) {
  std::string_view s;
  if (v.get_string().get(s)) return false;
  out = std::string(s);
  return true;
}

// Null means no balance and succeeds. Indexing a value that is not an object yields an error, so
// that case ends in false as well.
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
  // Requires a digit position before the point and exactly two after it: in "500.00" the point is
  // at 3 and 6 - 3 = 3. At most six places before the point keep the largest result, 99999999,
  // within 32 bits.
  if (point == std::string_view::npos || point == 0 || key.size() - point != 3 || point > 6)
    return std::nullopt;
  std::uint32_t cents = 0;
  for (char c : key) {
    if (c == '.') continue;
    if (c < '0' || c > '9') return std::nullopt;
    cents = cents * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return cents;
}

// Every key must be present, but stueckelung may be null; then byDenominations keeps its value and
// no pieces are read.
bool readCount(simdjson::dom::object obj, CountDetails& c) {
  element v;
  if (obj["soll"].get(v) || !readString(v, c.expected)) return false;
  if (obj["ist"].get(v) || !readString(v, c.counted)) return false;
  if (obj["differenz"].get(v) || !readString(v, c.difference)) return false;
  if (obj["gebucht"].get(v) || v.get_bool().get(c.booked)) return false;
  if (obj["stueckelung"].get(v)) return false;
  if (v.is_null()) return true;
  simdjson::dom::object pieces;
  if (v.get_object().get(pieces)) return false;
  c.byDenominations = true;
  for (auto [key, n] : pieces) {
    const auto cents = denominationCents(key);
    std::uint64_t count = 0;
    // Checked before the cast, which would otherwise cut a larger count down to its low 32 bits.
    if (!cents || n.get_uint64().get(count) || count > UINT32_MAX) return false;
    c.denominations.emplace_back(*cents, static_cast<std::uint32_t>(count));
  }
  return true;
}

template <class T>
bool readUnsigned(element v, T& out) {
  std::uint64_t n = 0;
  if (v.get_uint64().get(n)) return false;
  out = static_cast<T>(n);
  return true;
}

}  // namespace

// Sets `why` only when it returns nothing. Keys it does not know are ignored, so they do not make
// a line unreadable.
std::optional<Entry> parseLine(std::string_view line, std::string& why) {
  // One parser per thread: its buffers are reused from line to line.
  thread_local simdjson::dom::parser parser;
  // Elements and string views point into the parser's buffers and are valid only until its next
  // parse. The entry therefore receives copies of all strings.
  element doc;
  if (parser.parse(line.data(), line.size()).get(doc)) {
    why = "kein gültiges JSON";
    return std::nullopt;
  }
  simdjson::dom::object obj;
  if (doc.get_object().get(obj)) {
    why = "kein JSON-Objekt";
    return std::nullopt;
  }
  Entry e;
  std::string_view art;
  element v;
  // Leaves the value found in the shared `v`, so each value must be read before the next call of
  // field.
  const auto field = [&](const char* key) { return !obj[key].get(v); };
  // Presence is tested apart from type, to give the two cases different reasons. This pass leaves
  // `v` at the last key, which is why the reads below look each key up again.
  if (!field("nr") || !field("zeit") || !field("art") || !field("vorgaenger") ||
      !field("pruefwert")) {
    why = "ein Pflichtschlüssel fehlt";
    return std::nullopt;
  }
  bool ok = field("nr") && readUnsigned(v, e.nr);
  ok = ok && field("zeit") && readString(v, e.zeit);
  ok = ok && field("art") && !v.get_string().get(art);
  ok = ok && field("vorgaenger") && readString(v, e.vorgaenger);
  ok = ok && field("pruefwert") && readString(v, e.pruefwert);
  if (!ok) {
    why = "ein Pflichtschlüssel hat den falschen Typ";
    return std::nullopt;
  }
  auto kind = kindFromName(art);
  if (!kind) {
    why = "unbekannte Art \"" + std::string(art) + "\"";
    return std::nullopt;
  }
  e.kind = *kind;
  // A null record number is treated like a missing one: e.satz stays empty.
  if (field("satz") && !v.is_null()) {
    std::uint32_t s = 0;
    if (!readUnsigned(v, s)) ok = false;
    e.satz = s;
  }
  if (field("vorher") && !readBooking(v, e.vorher)) ok = false;
  if (field("nachher") && !readBooking(v, e.nachher)) ok = false;
  if (field("markiert")) {
    bool b = false;
    if (v.get_bool().get(b)) ok = false;
    e.markiert = b;
  }
  if (field("anzahl")) {
    std::uint32_t n = 0;
    if (!readUnsigned(v, n)) ok = false;
    e.anzahl = n;
  }
  if (field("entfernt")) {
    simdjson::dom::array a;
    if (v.get_array().get(a)) ok = false;
    for (element x : a) {
      std::uint32_t n = 0;
      if (!readUnsigned(x, n)) ok = false;
      e.entfernt.push_back(n);
    }
  }
  if (field("behalten")) {
    simdjson::dom::array a;
    if (v.get_array().get(a)) ok = false;
    for (element x : a) {
      simdjson::dom::array pair;
      std::uint32_t first = 0, last = 0;
      // The size is tested first; by short-circuit evaluation value_unsafe is reached only when
      // both elements exist.
      if (x.get_array().get(pair) || pair.size() != 2 ||
          !readUnsigned(pair.at(0).value_unsafe(), first) ||
          !readUnsigned(pair.at(1).value_unsafe(), last)) {
        ok = false;
        continue;
      }
      e.behalten.emplace_back(first, last);
    }
  }
  if (field("variablen")) {
    simdjson::dom::object vars;
    if (v.get_object().get(vars)) ok = false;
    for (auto [key, value] : vars) {
      VariableChange c;
      c.name = std::string(key);
      element before, after;
      if (value["alt"].get(before) || value["neu"].get(after) || !readString(before, c.before) ||
          !readString(after, c.after))
        ok = false;
      e.variablen.push_back(std::move(c));
    }
  }
  // emplace creates the value inside the optional and the reader fills it in place. Once `ok` is
  // false, the right-hand side is not evaluated and the optional stays empty.
  if (field("version")) ok = ok && readString(v, e.version.emplace());
  if (field("xxh3")) ok = ok && readString(v, e.xxh3.emplace());
  if (field("datei")) ok = ok && readString(v, e.datei.emplace());
  if (field("abgeschnitten")) ok = ok && readString(v, e.abgeschnitten.emplace());
  if (field("letzte_nr")) ok = ok && readUnsigned(v, e.letzte_nr.emplace());
  if (field("laenge")) ok = ok && readUnsigned(v, e.laenge.emplace());
  if (field("kasse")) ok = ok && readUnsigned(v, e.cashRegister.emplace());
  if (e.kind == Kind::OpeningBalance) {
    ok = ok && field("alt") && readBalance(v, e.openingBefore);
    // The new balance may not be null, unlike the old one: readBalance accepts null, and the last
    // operand then rejects the empty result.
    ok = ok && field("neu") && readBalance(v, e.openingAfter) && e.openingAfter;
    ok = ok && e.cashRegister;
  }
  if (e.kind == Kind::CashCount) ok = ok && e.cashRegister && readCount(obj, e.count.emplace());
  // Type errors in the optional keys, and keys missing for an opening balance or a cash count, are
  // gathered in `ok` and share this one reason; the partly filled entry is dropped.
  if (!ok) {
    why = "ein Schlüssel hat den falschen Typ";
    return std::nullopt;
  }
  return e;
}

}  // namespace tavo3::journal
