// The booking table's steps that draw or need the console: the start-up
// steps with the reorganisation notice, the reorganisation, the sync before
// each key wait, and the table's current record as input fields see it.
#pragma once

#include <string>
#include <string_view>

#include "journal/cash_balance.h"
#include "ledger/ledger.h"
#include "storage/table.h"
#include "ui/terminal/console.h"
#include "ui/terminal/form.h"

namespace tavo3 {

struct App;

// Location numbers of the start-up (procedure TAVO3) in error lines and the
// Alt-C pause: its steps as counted, then the main menu and ENDE.
namespace startup {
constexpr int kClearScreen = 1, kSplash = 5, kSystemData = 6, kCreateTable = 7, kIndex = 8,
              kOpenTable = 9, kMainMenu = 11, kEnde = 12;
}  // namespace startup

// The reorganisation notice at rows 12..15, column 53.
void showReorganisationNotice(Console& con);

// The reorganisation: notice, then the ledger's (marked records removed,
// index rebuilt, first visible record).
void reorganise(Console& con, Ledger& ledger);

// Start-up steps for the table: create EA.DBF when missing (with the notice),
// build EADAT.NTX when missing, unreadable or not fitting, open the table
// with its index and go to the first record. The table syncs before every
// key wait from here on. With `cash`, the cash sums are gathered while the
// records are read (Table::sawAllRecords says whether they are whole).
void openBookingTable(App& app, CashGathering* cash = nullptr);

// Makes the console sync the ledger (its table, then its journal) before
// every key wait, so an action's entry reaches the disk with its record, and
// lets readers beside the program read during the wait; it must outlive the
// console's use of it.
void syncBeforeKeyWaits(Console& con, Ledger& ledger);

// The current record of a table, for input fields that edit record fields.
class TableRecordFields : public RecordFields {
 public:
  explicit TableRecordFields(BookingTable& table) : table_(table) {}
  char type(std::string_view name) const override;
  Number number(std::string_view name) const override;
  Date date(std::string_view name) const override;
  std::string text(std::string_view name) const override;
  void store(std::string_view name, double value) override;
  void store(std::string_view name, Date value) override;
  void store(std::string_view name, std::string_view value) override;

 private:
  BookingTable& table_;
};

}  // namespace tavo3
