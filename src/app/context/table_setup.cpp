// The start-up steps that make the booking table and its index present, and
// the reorganisation with its notice: the table's steps that draw.
#include "app/context/table_setup.h"

#include <filesystem>

#include "app/context/app.h"
#include "books/booking_table.h"
#include "ui/terminal/console.h"

namespace tavo3 {

void showReorganisationNotice(Console& con) {
  ProcScope scope(con, "ZEIT");
  std::string saved = con.getColor();
  con.setColor("*/w");
  con.say(12, 53, " Einen Moment bitte ");
  con.say(13, 53, "    -----------     ");
  con.say(14, 53, "  Ich organisiere   ");
  con.say(15, 53, "  Ihre Daten neu!   ");
  // Shown now: the work it announces runs before the next key wait.
  con.refresh();
  con.setColor(saved);
}

void reorganise(Console& con, Ledger& ledger) {
  showReorganisationNotice(con);
  ledger.reorganise();
}

void openBookingTable(App& app, CashGathering* cash) {
  Console& con = app.con;
  BookingTable& table = app.table;
  ProcScope scope(con, "TAVO3");
  syncBeforeKeyWaits(con, app.ledger);
  const std::string path = findFileNoCase("EA.DBF");
  const std::string indexPath = findFileNoCase("EADAT.NTX");
  // The folders and reports filter by source and direction: the table keeps
  // their records at hand, found in the same pass as the index keys.
  table.groupBy("QUELLE", "BRUTTO");
  bool created = false;
  if (!std::filesystem::exists(path)) {
    showReorganisationNotice(con);
    con.where().line = startup::kCreateTable;
    if (!createBookingTable(con.environment(), table, path)) return;
    created = true;
  } else {
    con.where().line = startup::kOpenTable;
    if (cash)
      table.seeWhileOpening({[cash](const std::vector<FieldDef>& f) { cash->begin(f); },
                             [cash](std::string_view records) { cash->see(records); }});
    if (!table.open(path)) return;
  }
  // The change journal's digest of every record is taken meanwhile: reading
  // and checking the index changes no record.
  app.ledger.whileDigesting([&] {
    // A fresh table never trusts an index file left from elsewhere;
    // setIndex rebuilds one that cannot be read or does not fit.
    con.where().line = startup::kIndex;
    if (created || !std::filesystem::exists(indexPath))
      table.buildIndex(indexPath);
    else
      table.setIndex(indexPath);
    con.where().line = startup::kOpenTable;
    table.goTop();
  });
}

void syncBeforeKeyWaits(Console& con, Ledger& ledger) {
  // Whatever was stored reaches the disk before the user is asked for the
  // next key (the ledger: the table, then the journal). Only then may a
  // checker or an export beside the program read, until the key comes: what
  // they read is the table and the journal of one moment.
  con.setBeforeKeyWait([&ledger] {
    ledger.sync();
    ledger.table().openToReaders();
  });
  con.setAfterKeyWait([&ledger] { ledger.table().closeToReaders(); });
}

char TableRecordFields::type(std::string_view name) const {
  for (const FieldDef& d : table_.fields())
    if (d.name == name) return d.type;
  return 'C';
}
Number TableRecordFields::number(std::string_view name) const {
  return table_.number(name);
}
Date TableRecordFields::date(std::string_view name) const {
  return table_.date(name);
}
std::string TableRecordFields::text(std::string_view name) const {
  return table_.text(name);
}
void TableRecordFields::store(std::string_view name, double value) {
  table_.store(name, value);
}
void TableRecordFields::store(std::string_view name, Date value) {
  table_.store(name, value);
}
void TableRecordFields::store(std::string_view name, std::string_view value) {
  table_.store(name, value);
}

}  // namespace tavo3
