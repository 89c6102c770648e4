// One entry of the change journal EAPROT.LOG: the kinds, the booking's
// fields as the journal writes them, and the line form with its SHA-256
// chain. The journal is
// JSON Lines; every line ends in the key "pruefwert", the SHA-256 of the line
// without that key (docs/journal.md gives the exact bytes).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "books/booking.h"

namespace tavo3::journal {

enum class Kind {
  Takeover,        // uebernahme: a booking present when the journal began
  New,             // neu
  Change,          // aenderung
  Deletion,        // loeschung
  Reorganisation,  // reorganisation
  SystemData,      // systemdaten
  Start,           // start
  End,             // ende
  Interrupted,     // abbruch: what a run that did not end left behind
  OutsideChange,   // fremdaenderung: EA.DBF changed while no tavo3 ran
  Continuation,    // fortsetzung: after a cut last line or a damaged journal
  OpeningBalance,  // anfangsbestand: a cash register's opening balance set or changed
  CashCount,       // kassensturz: the cash in a register counted
};
inline constexpr std::size_t kKindCount = 13;

std::string_view kindName(Kind k);
std::optional<Kind> kindFromName(std::string_view name);

// A booking's field as the journal stores it under the field's name:
// DATUM as YYYY-MM-DD (empty for a blank date), QUELLE and MWST as whole
// numbers, TEXT in UTF-8 without trailing blanks, the amounts with two
// decimals ("-114.00"): the text the program's table holds, without blanks.
std::string storedText(const Booking& b, BookingField f);
// The booking the seven stored texts (DATUM first, in the order of the
// layout) give; a text that is no value of its field reads as the table
// would read it (an amount as a number, a date that is none as empty, a
// character code page 437 lacks as '?').
Booking bookingFromStored(const std::array<std::string_view, kBookingFieldCount>& texts);

struct VariableChange {
  std::string name, before, after;  // DAT.MEM name; values as text (UTF-8)
};

// A register's opening balance: the amount (two decimals, point, as
// "-12.50") and the day it holds at the end of (YYYY-MM-DD).
struct BalanceOn {
  std::string amount, date;
  bool operator==(const BalanceOn&) const = default;
};

// One count of a register's cash. Amounts as in BalanceOn; the
// denominations (in cents, highest first, only those counted) are empty
// when the total was typed.
struct CountDetails {
  std::string expected, counted, difference;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> denominations;  // cents, pieces
  bool byDenominations = false;
  bool booked = false;  // the difference was booked; satz is that booking
};

// Old record numbers [first, last] kept by a reorganisation, in new order.
using Range = std::pair<std::uint32_t, std::uint32_t>;

// One entry; each member is stored under its German key, given beside it.
struct Entry {
  std::uint64_t number = 0;              // nr
  std::string time;                      // zeit
  Kind kind = Kind::Start;               // art
  std::optional<std::uint32_t> record;   // satz
  std::optional<Booking> before, after;  // vorher, nachher

  // Keys only some kinds carry.
  std::optional<bool> marked;                // markiert: the record's deletion mark afterwards
  std::optional<std::uint32_t> recordCount;  // anzahl: the table's record count afterwards
  std::optional<std::string> digest;         // xxh3: digest of the table (start, ende)
  std::optional<std::string> fieldsDigest;   // felder: digest of the field descriptors
  std::optional<std::string> version;        // version: program version (start, ende)
  std::optional<std::uint32_t> format;       // format: the journal's format (start)
  std::optional<std::string> hashName;       // hash: the chain's hash function (start)
  std::vector<std::uint32_t> removed;        // entfernt: reorganisation's removed record numbers
  std::vector<Range> kept;                   // behalten: kept old numbers in order
  std::vector<VariableChange> variables;     // variablen: systemdaten
  std::optional<std::string> file;           // datei: fortsetzung's damaged file
  std::optional<std::uint64_t> lastNumber;   // letzte_nr: its last sound entry
  std::optional<std::string> cutText;        // abgeschnitten: fortsetzung's cut text
  std::optional<std::uint64_t> cutLength;    // laenge: bytes cut
  std::optional<int> cashRegister;           // kasse: anfangsbestand, kassensturz: source 1..3
  std::optional<BalanceOn> openingBefore;    // alt: anfangsbestand: none before the first
  std::optional<BalanceOn> openingAfter;     // neu: anfangsbestand
  std::optional<CountDetails> count;         // soll, ist, ...: kassensturz
  // protokollende: start: the end of the last run that EAENDE.TXT noted
  // (nr, pruefwert), when the journal found no longer reaches it.
  std::optional<std::pair<std::uint64_t, std::string>> noticedEnd;

  std::string previous;  // vorgaenger: hash of the entry before (64 zeros for the first)
  std::string hash;      // pruefwert
};

inline const std::string kNoPredecessor(64, '0');

// The journal's format as the start entry of a run states it: 2 since start
// entries carry it (with the hash's name and the field descriptors' digest);
// a journal whose start entries carry none is format 1.
inline constexpr std::uint32_t kFormatVersion = 2;
inline constexpr const char* kHashName = "sha256";

// The complete line (without the newline) for `e`, whose number and
// previous hash are set; its hash is computed here and stored into `e`.
std::string toLine(Entry& e);

// The SHA-256 (lower-case hex) of the bytes the hash rule takes from `line`,
// nullopt when the line does not end in a pruefwert key of 64 hex digits.
struct HashCheck {
  std::string stated;    // the pruefwert the line carries
  std::string computed;  // the hash of the line without it
};
std::optional<HashCheck> checkHash(std::string_view line);

// SHA-256 of `bytes`, lower-case hex.
std::string sha256Hex(std::string_view bytes);

// Parses one line; nullopt with `why` (German) when it is no journal entry.
std::optional<Entry> parseLine(std::string_view line, std::string& why);
// The same into `e`, whose texts keep their room for the next line: a
// reader of a million lines takes each into the slot of one before. false
// with `why` when the line is no entry (`e` is then unspecified).
bool parseLineInto(std::string_view line, Entry& e, std::string& why);
// The same by the JSON parser alone, never the quick way the program's own
// lines of bookings take: for tests that hold the two ways to each other.
bool parseLineGeneral(std::string_view line, Entry& e, std::string& why);

// A line of a booking exactly as the program writes it: the keys nr, zeit,
// art, satz, vorher, nachher, markiert (or not), vorgaenger, pruefwert in
// this order, no blanks, whole numbers without leading zeros up to
// INT64_MAX, strings without escapes or control characters, valid UTF-8.
// Its texts stand in the line as they are, so a reader takes them without
// a JSON document; nullopt for any other line, which is the parser's.
struct PlainLine {
  std::uint64_t number = 0;
  std::string_view time, kind, previous, hash;
  std::optional<std::uint64_t> record;
  // DATUM, QUELLE, TEXT, BRUTTO, NETTO, BMWST, MWST as written.
  std::optional<std::array<std::string_view, kBookingFieldCount>> before, after;
  std::optional<bool> marked;
};
std::optional<PlainLine> plainLine(std::string_view line);

// Whether the line's pruefwert is the hash of the line without it, as
// checkHash answers it, without its copies.
enum class HashState {
  Missing,  // no pruefwert key of 64 hex digits at the line's end
  Differs,
  Holds,
};
HashState hashState(std::string_view line);

}  // namespace tavo3::journal
