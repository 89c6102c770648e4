// The export formats. Each writes the selected bookings of a book, in date
// order, to its output and throws ExportError when it cannot.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "book.h"
#include "mapping.h"
#include "output.h"
#include "selection.h"

namespace tavo3::exporter {

// For spreadsheets: UTF-8 with byte order mark, ';', CR LF, a header line.
void writeCsv(const Book& book, const Selection& sel, Output& out);
// The counts of the cash registers as a table of their own, in the same form.
void writeCsvCounts(const Book& book, Output& out);

// ExportError when `sel` takes deleted bookings, which `format` must not book.
void refuseDeleted(const Selection& sel, const char* format);

// A plain-text accounting journal that hledger and ledger both read.
void writeHledger(const Book& book, const Selection& sel, Output& out);

struct DatevOptions {
  long adviser = 0;     // Beraternummer
  long client = 0;      // Mandantennummer
  int year = 0;         // the fiscal year (its first day's year)
  int yearStart = 101;  // MMTT of its first day
  Skr chart = Skr::k03;
  bool lock = false;          // Festschreibung
  bool showAccounts = false;  // list which account and rule took each booking instead
  Mapping mapping;
  std::string createdAt;  // YYYYMMDDHHMMSSFFF
  std::string user;       // exported by
};
// The fiscal year's first and last day.
std::pair<Date, Date> fiscalYear(int year, int yearStart);
// The DATEV booking batch. `sel` must lie within the fiscal year.
void writeDatev(const Book& book, const Selection& sel, const DatevOptions& opt, Output& out);

// The auditor's folder: index.xml, its DTD and the tables as CSV.
void writeGdpdu(const Book& book, const Selection& sel, OutputFolder& folder);

// A SQLite database in the (new, empty) file `path`, in one transaction.
void writeSqlite(const Book& book, const Selection& sel, const std::filesystem::path& path);

}  // namespace tavo3::exporter
