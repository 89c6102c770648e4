// The SQLite database: the bookings, sources, rates and the change journal
// as typed tables for SQL tools, written in one transaction.
#include <sqlite3.h>

#include <array>

#include "booked_rate.h"
#include "booking_numbers.h"
#include "books/booking.h"
#include "cash_facts.h"
#include "export_error.h"
#include "formats.h"
#include "in_order.h"
#include "journal.h"
#include "text.h"

namespace tavo3::exporter {

namespace {

// Fills an SQLite file with a book's sources, rates, bookings and cash facts and, where there is a
// journal, its entries. writeSqlite opens a Db, creates the tables and inserts through prepared
// Statements, all between one BEGIN and one COMMIT. The BookingNumbers are made first, since
// bookings, cash facts and journal rows all draw on them. Booking rows are prepared in parallel
// but inserted in order over the one connection. Errors in opening, preparing or stepping surface
// as ExportError.
constexpr const char* kSchema = R"(
CREATE TABLE quellen (
  quelle INTEGER PRIMARY KEY,   -- 1..3 Kassen, 4..8 Bankkonten
  art    TEXT NOT NULL,         -- 'Kasse' oder 'Konto'
  name   TEXT NOT NULL          -- leer: nicht in Gebrauch
);
CREATE TABLE steuersaetze (
  mwst        INTEGER PRIMARY KEY,  -- Schluessel 1..3
  satz        TEXT NOT NULL,        -- Prozent als Dezimaltext, z. B. '19.0'
  satz_zehntel INTEGER NOT NULL     -- Prozent mal 10
);
CREATE TABLE buchungen (
  satz       INTEGER PRIMARY KEY,   -- Satznummer in EA.DBF
  datum      TEXT,                  -- JJJJ-MM-TT, NULL ohne Datum
  quelle     INTEGER NOT NULL,
  text       TEXT NOT NULL,
  brutto_cent INTEGER NOT NULL,     -- Ausgaben negativ
  brutto     TEXT NOT NULL,         -- derselbe Betrag als Dezimaltext
  netto_cent INTEGER NOT NULL,
  netto      TEXT NOT NULL,
  bmwst_cent INTEGER NOT NULL,
  bmwst      TEXT NOT NULL,
  mwst       INTEGER NOT NULL,      -- Schluessel des Steuersatzes
  art        TEXT NOT NULL,         -- 'Einnahme' oder 'Ausgabe'
  intern     INTEGER NOT NULL,      -- 1: interne Bewegung (Text beginnt mit INTERN)
  geloescht  INTEGER NOT NULL,      -- 1: zum Loeschen markiert
  folge      INTEGER NOT NULL,      -- Stelle in der Datumsfolge des Programms
  satz_gebucht_zehntel INTEGER,     -- Steuersatz mal 10, zu dem gebucht wurde (aus NETTO und BMWST)
  buchungsnummer INTEGER,           -- bleibend: nr des Protokolleintrags, der sie zuerst erfasste
  erfasst    TEXT                   -- zeit dieses Eintrags; beide NULL ohne Beleg im Protokoll
);
)";

// Created for each book, with or without a journal; the tables stay empty when there are no cash
// facts.
constexpr const char* kCashSchema = R"(
CREATE TABLE anfangsbestaende (
  kasse      INTEGER PRIMARY KEY,   -- Quelle 1..3
  datum      TEXT NOT NULL,         -- JJJJ-MM-TT: gilt am Ende dieses Tages
  betrag_cent INTEGER NOT NULL,
  herkunft   TEXT NOT NULL          -- 'EABEST.TXT' oder 'EAPROT.LOG'
);
CREATE TABLE kassenstuerze (
  nr         INTEGER PRIMARY KEY,   -- Eintrag im Aenderungsprotokoll
  zeit       TEXT NOT NULL,
  kasse      INTEGER NOT NULL,
  soll_cent  INTEGER NOT NULL,
  ist_cent   INTEGER NOT NULL,
  differenz_cent INTEGER NOT NULL,  -- Ist minus Soll
  gebucht    INTEGER NOT NULL,      -- 1: als KASSENDIFFERENZ gebucht
  satz       INTEGER,               -- die Buchung der Differenz
  stueckelung TEXT                  -- JSON {"Cent": Stueck}, NULL wenn als Summe gezaehlt
);
)";

// Run only when the book has a journal, so without one these tables and the view are absent rather
// than empty. The view takes the rate's number from the key: substr('KM2', 3) is '2', cast to 2,
// which matches steuersaetze.mwst. Querying it needs SQLite's JSON functions.
constexpr const char* kJournalSchema = R"(
CREATE TABLE protokoll (
  nr         INTEGER PRIMARY KEY,
  zeit       TEXT NOT NULL,         -- ISO 8601 mit Zeitzone
  art        TEXT NOT NULL,
  satz       INTEGER,
  vorher     TEXT,                  -- die Felder als JSON-Objekt, NULL wenn keine
  nachher    TEXT,
  zusatz     TEXT,                  -- weitere Angaben als JSON-Objekt
  vorgaenger TEXT NOT NULL,
  pruefwert  TEXT NOT NULL,
  buchungsnummer INTEGER            -- die Buchung, um die es geht (buchungen.buchungsnummer)
);
-- Jede Änderung eines Steuersatzes mit der Zeit, ab der er galt.
CREATE VIEW steuersatzverlauf AS
  SELECT CAST(substr(v.key, 3) AS INTEGER) AS mwst,
         json_extract(v.value, '$.alt') AS satz_vorher,
         json_extract(v.value, '$.neu') AS satz,
         p.zeit AS gueltig_ab,
         p.nr AS nr
  FROM protokoll p, json_each(p.zusatz, '$.variablen') v
  WHERE p.art = 'systemdaten' AND v.key IN ('KM1', 'KM2', 'KM3');
)";

// Owns the connection. It has to outlive its Statements, because sqlite3_close refuses to close
// while one is not finalized; writeSqlite declares it before them for that order.
class Db {
 public:
  explicit Db(const std::filesystem::path& path) {
    // Without SQLITE_OPEN_CREATE a missing file is an error, so the caller has to create it first.
    // NOMUTEX drops SQLite's own locking, so only one thread at a time may use the connection.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
      fail("kann nicht geöffnet werden");
  }
  ~Db() { sqlite3_close(db_); }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("Schreibfehler");
  }
  // sqlite3_errmsg describes the latest call on the connection, so this has to be called right
  // after the one that failed.
  [[noreturn]] void fail(const char* what) {
    throw ExportError(std::string("SQLite-Datenbank: ") + what + " (" + sqlite3_errmsg(db_) + ").");
  }
  sqlite3* get() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// An insert prepared once and run for each row: bind the parameters, numbered from 1, then step().
class Statement {
 public:
  Statement(Db& db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db.get(), sql, -1, &st_, nullptr) != SQLITE_OK) db.fail("Fehler");
  }
  ~Statement() { sqlite3_finalize(st_); }
  void bind(int i, std::int64_t v) { sqlite3_bind_int64(st_, i, v); }
  void bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as the result of
    // isoDate() may be passed.
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  // The text must live until the next step().
  void bindStatic(int i, const std::string& v) {
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  }
  void bindNull(int i) { sqlite3_bind_null(st_, i); }
  // An insert returns no rows, so SQLITE_DONE is the only success. The reset makes the statement
  // ready for the next row but keeps its bindings: a column left unbound would repeat the previous
  // row's value, which is why absent values are bound as NULL explicitly.
  void step() {
    if (sqlite3_step(st_) != SQLITE_DONE) db_.fail("Schreibfehler");
    sqlite3_reset(st_);
  }

 private:
  Db& db_;
  sqlite3_stmt* st_ = nullptr;
};

// A row's columns bound one after the other; a yes/no as 1/0, no record as
// NULL.
struct CountCells {
  Statement& st;
  // Raised before each bind, so the first value lands in parameter 1.
  int column = 0;
  void number(std::int64_t v) { st.bind(++column, v); }
  void text(const std::string& v) { st.bind(++column, v); }
  void amount(std::int64_t cents) { st.bind(++column, cents); }
  void yesNo(bool yes) { st.bind(++column, yes ? 1 : 0); }
  void record(const std::optional<std::uint32_t>& recno) {
    if (recno)
      st.bind(++column, static_cast<std::int64_t>(*recno));
    else
      st.bindNull(++column);
  }
};

// Makes a JSON object of the seven fields under the names in kJournalFields. Quotes and
// backslashes are escaped, so A"B becomes A\"B; control characters below 0x20 are dropped, as JSON
// allows none of them raw in a string.
std::string fieldsJson(const std::array<std::string, 7>& f) {
  std::string s = "{";
  for (std::size_t i = 0; i < 7; ++i) {
    if (i) s += ',';
    s += '"';
    s += kJournalFields[i];
    s += "\":\"";
    for (char c : f[i]) {
      if (c == '"' || c == '\\') s += '\\';
      if (static_cast<unsigned char>(c) < 0x20) continue;
      s += c;
    }
    s += '"';
  }
  return s + "}";
}

}  // namespace

// `path` has to name an existing file without these tables, since CREATE TABLE fails on a name
// already there. The selection limits only the table buchungen; sources, rates, cash facts and
// journal go in whole.
void writeSqlite(const Book& book, const Selection& sel, const std::filesystem::path& path) {
  const BookingNumbers numbers = BookingNumbers::of(book);
  Db db(path);
  // The file is a new temporary one that is renamed only when complete, so
  // a rollback journal would protect nothing.
  db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144;");
  db.exec("BEGIN");
  db.exec(kSchema);
  const Settings& s = book.settings();
  {
    Statement ins(db, "INSERT INTO quellen VALUES (?,?,?)");
    for (int q = kSources.first; q <= kSources.last; ++q) {
      ins.bind(1, q);
      ins.bind(2, std::string(kCashRegisters.contains(q) ? "Kasse" : "Konto"));
      ins.bind(3, s.name(q));
      ins.step();
    }
  }
  {
    Statement ins(db, "INSERT INTO steuersaetze VALUES (?,?,?)");
    for (int m = 1; m <= kRateCount; ++m) {
      ins.bind(1, m);
      ins.bind(2, rateText(*s.rate(m), '.'));
      ins.bind(3, rateTenths(*s.rate(m)));
      ins.step();
    }
  }
  {
    Statement ins(db, "INSERT INTO buchungen VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // The total covers all bookings, not just the selected ones, because progress is reported by
    // position in the book.
    Progress progress(book.count());
    // The rows' values are made on several cores, a round of pieces ahead;
    // here they are bound (without a copy) and stepped in order.
    struct Row {
      std::uint32_t n = 0;
      StoredBooking k;
      std::string date, text;
      std::array<std::string, 3> amounts;
      std::optional<std::int64_t> rate;
    };
    // Named strings rather than literals at the call: bindStatic keeps only a pointer, and a
    // temporary would be gone before step().
    const std::string kIncome = "Einnahme", kExpense = "Ausgabe";
    // Runs on several threads at once, so it only reads the book and the selection and writes to
    // nothing but its own `made`.
    const auto rows = [&](std::size_t, std::uint32_t from, std::uint32_t to,
                          std::vector<Row>& made) {
      for (std::uint32_t n = from; n < to; ++n) {
        StoredBooking k = book.at(n);
        if (!sel.takes(k)) continue;
        Row& r = made.emplace_back();
        r.n = n;
        if (!k.date.empty()) r.date = isoDate(k.date);
        r.text = utf8(k.text);
        appendAmount(r.amounts[0], k.gross, '.');
        appendAmount(r.amounts[1], k.net, '.');
        appendAmount(r.amounts[2], k.vat, '.');
        if (const auto rate = bookedRate(book, k)) r.rate = rateTenths(*rate);
        // Moved last, since the lines above still read k.
        r.k = std::move(k);
      }
    };
    inOrder<std::vector<Row>>(
        book.count(), rows, [&](std::size_t, std::uint32_t from, const std::vector<Row>& made) {
          // Progress::at() shows something only when this position is a multiple of 16384.
          progress.at(from);
          for (const Row& r : made) {
            const StoredBooking& k = r.k;
            ins.bind(1, k.recno);
            // NULL instead of an empty text, so a comparison of dates in SQL does not match an
            // undated booking.
            if (k.date.empty())
              ins.bindNull(2);
            else
              ins.bindStatic(2, r.date);
            ins.bind(3, k.source);
            ins.bindStatic(4, r.text);
            ins.bind(5, k.gross);
            ins.bindStatic(6, r.amounts[0]);
            ins.bind(7, k.net);
            ins.bindStatic(8, r.amounts[1]);
            ins.bind(9, k.vat);
            ins.bindStatic(10, r.amounts[2]);
            ins.bind(11, k.rateSelector);
            // A gross amount of zero counts as income.
            ins.bindStatic(12, k.gross >= 0 ? kIncome : kExpense);
            // Tested on the booking's own text, not on the UTF-8 form in r.text.
            ins.bind(13, isInternalTransferText(k.text) ? 1 : 0);
            ins.bind(14, k.deleted ? 1 : 0);
            // The position counts unselected bookings too, so a selection leaves gaps: if the
            // first two are left out, the first row has folge 3.
            ins.bind(15, r.n + 1);
            if (r.rate)
              ins.bind(16, *r.rate);
            else
              ins.bindNull(16);
            // A number of 0 stands for a booking without a journal entry, and both columns become
            // NULL together. The time is bound without a copy and step() comes after this block,
            // so it has to live in `numbers`, not in a temporary.
            if (const BookingNumber& lasting = numbers.at(k.recno); lasting.nr != 0) {
              ins.bind(17, static_cast<std::int64_t>(lasting.nr));
              ins.bindStatic(18, lasting.time);
            } else {
              ins.bindNull(17);
              ins.bindNull(18);
            }
            ins.step();
          }
        });
  }
  // Built once over the finished table: cheaper than kept up row by row.
  db.exec("CREATE INDEX buchungen_datum ON buchungen (datum, folge)");
  {
    const CashFacts cash = cashFactsOf(book, numbers);
    db.exec(kCashSchema);
    Statement opening(db, "INSERT INTO anfangsbestaende VALUES (?,?,?,?)");
    for (int q = kCashRegisters.first; q <= kCashRegisters.last; ++q) {
      // The arrays start at 0 with the first register; one without an opening balance gets no row.
      const std::size_t slot = static_cast<std::size_t>(q - kCashRegisters.first);
      const auto& o = cash.opening[slot];
      if (!o) continue;
      opening.bind(1, q);
      opening.bind(2, isoDate(o->date));
      opening.bind(3, o->cents);
      opening.bind(4, cash.openingFrom[slot]);
      opening.step();
    }
    Statement count(db, "INSERT INTO kassenstuerze VALUES (?,?,?,?,?,?,?,?,?)");
    for (const CashCountFact& c : cash.counts) {
      CountCells cells{count};
      // Has to fill the first eight columns in the table's order; the ninth is bound below.
      countColumns(c, cells);
      if (c.denominations.empty()) {
        count.bindNull(9);
      } else {
        // JSON keys have to be strings, so the value in cents is quoted and the count is not: two
        // 50-euro notes and three 2-euro coins give {"5000":2,"200":3} if listed in that order.
        std::string pieces = "{";
        for (const auto& [value, n] : c.denominations) {
          if (pieces.size() > 1) pieces += ',';
          pieces += '"';
          pieces += std::to_string(value);
          pieces += "\":";
          pieces += std::to_string(n);
        }
        pieces += '}';
        count.bind(9, pieces);
      }
      count.step();
    }
  }
  if (book.journal()) {
    db.exec(kJournalSchema);
    // The anchor: the journal's last sound entry when the export was made.
    db.exec(
        "CREATE TABLE anker (nr INTEGER PRIMARY KEY, zeit TEXT NOT NULL, pruefwert TEXT NOT NULL)");
    // Without an anchor the table anker exists but stays empty.
    if (const auto& a = numbers.anchor()) {
      Statement anchor(db, "INSERT INTO anker VALUES (?,?,?)");
      anchor.bind(1, static_cast<std::int64_t>(a->nr));
      anchor.bind(2, a->time);
      anchor.bind(3, a->hash);
      anchor.step();
    }
    Statement ins(db, "INSERT INTO protokoll VALUES (?,?,?,?,?,?,?,?,?,?)");
    readJournal(*book.journal(), [&](const JournalEntry& e) {
      ins.bind(1, e.number);
      ins.bind(2, e.time);
      ins.bind(3, e.kind);
      if (e.record)
        ins.bind(4, *e.record);
      else
        ins.bindNull(4);
      if (e.before)
        ins.bind(5, fieldsJson(*e.before));
      else
        ins.bindNull(5);
      if (e.after)
        ins.bind(6, fieldsJson(*e.after));
      else
        ins.bindNull(6);
      if (e.extra.empty())
        ins.bindNull(7);
      else
        ins.bind(7, e.extra);
      ins.bind(8, e.previous);
      ins.bind(9, e.hash);
      // A 0 means the entry has no booking number, and the column becomes NULL.
      if (const std::uint64_t lasting = numbers.ofEntry(static_cast<std::uint64_t>(e.number)))
        ins.bind(10, static_cast<std::int64_t>(lasting));
      else
        ins.bindNull(10);
      ins.step();
    });
  }
  // An exception anywhere above skips this, and the file is then not a usable export. With
  // synchronous off SQLite does not sync it either; that is left to whoever publishes the file.
  db.exec("COMMIT");
}

}  // namespace tavo3::exporter
