// What a cash register should hold: its opening balance plus its bookings,
// kept per register and day so that the balance at the end of any day is one
// lookup, however many bookings the books hold. The program, tavo3-pruefen
// and the exports compute balances here and nowhere else.
//
// A balance is in cents. The opening balance holds at the end of its day;
// the balance at the end of day D is the opening balance plus the bookings
// after that day up to D (for a D before it: minus the bookings after D up
// to it). Deleted bookings count nothing; internal movements count like any
// booking, since cash that went to the bank left the till.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "books/booking.h"
#include "storage/dbf.h"
#include "storage/file_io.h"

namespace tavo3 {

class Table;
class BookingTable;

// Cents as the journal and the opening-balance file write them: "-12.50".
std::string pointAmount(std::int64_t cents);
// The reverse; nullopt for anything that is not [-]digits.two digits.
std::optional<std::int64_t> parsePointAmount(std::string_view text);
// Cents in German form with thousands points: "-999.999.999,99".
std::string germanAmount(std::int64_t cents);

struct OpeningBalance {
  std::int64_t cents = 0;
  Date date;  // the day at whose end it holds
  bool operator==(const OpeningBalance&) const = default;
};

class CashBalances;

// The sums of a table's bookings gathered from runs of its records as they
// come (while the table is read at open, Table::seeWhileOpening), then
// added to the balances: the same as CashBalances::addTable, without a pass
// of its own over the records.
class CashGathering {
 public:
  CashGathering();
  ~CashGathering();
  CashGathering(const CashGathering&) = delete;
  CashGathering& operator=(const CashGathering&) = delete;

  // Begins anew, for records of these fields.
  void begin(const std::vector<FieldDef>& fields);
  // Whole records, one after the other; from several threads at once, each
  // record once.
  void see(std::string_view records);
  // What was seen since begin() into `balances`, as addTable adds a table.
  void addTo(CashBalances& balances);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class CashBalances {
 public:
  // A booking of `cents` on `day` enters (negative `cents`: it leaves);
  // other sources and bookings without a date are passed over.
  void add(int source, Date day, std::int64_t cents);
  // All of a table's active bookings, in one pass over its records.
  void addTable(const Table& table);
  // The booking of the table's current record enters or leaves.
  void addCurrent(const BookingTable& table, int sign);

  void setOpening(int cashRegister, std::optional<OpeningBalance> opening);
  const std::optional<OpeningBalance>& opening(int cashRegister) const;
  // The opening balance in force: the one set, or 0 at the end of the day
  // before the register's first booking.
  OpeningBalance openingInForce(int cashRegister) const;

  // The expected balance at the end of `day`.
  std::int64_t endOfDay(int cashRegister, Date day) const;
  // The day of the register's first booking (empty when it has none).
  Date firstDay(int cashRegister) const;

  // The days with bookings, in order, and their sum.
  struct DayTotal {
    long day = 0;              // Julian day number
    std::int64_t change = 0;   // the day's bookings
    std::int64_t through = 0;  // the bookings up to and including this day
  };
  const std::vector<DayTotal>& days(int cashRegister) const;

 private:
  friend class CashGathering;
  // The bookings up to and including `day`.
  std::int64_t through(int cashRegister, long day) const;
  std::array<std::vector<DayTotal>, kCashRegisters.size()> days_;
  std::array<std::optional<OpeningBalance>, kCashRegisters.size()> opening_;
};

// The opening balances kept beside EA.DBF (the file EABEST.TXT), so that
// they survive every restart also for books whose journal is lost.
inline constexpr const char* kOpeningBalancesName = "EABEST.TXT";
using OpeningBalances = std::array<std::optional<OpeningBalance>, kCashRegisters.size()>;
struct OpeningBalancesLoad {
  bool found = false;  // the file exists
  bool read = false;   // and was understood
  std::string why;     // German, when not
  OpeningBalances balances;
};
OpeningBalancesLoad loadOpeningBalances(const std::string& path);
// The file's whole text for these balances.
std::string openingBalancesText(const OpeningBalances& balances);
// Writes the file whole (temporary, synced, renamed over the old one).
io::Status saveOpeningBalances(io::FileSystem& fs, const std::string& path,
                               const OpeningBalances& balances);

}  // namespace tavo3
