// The booking table EA.DBF: its seven fields, its creation through the
// structure file TEMP.DBF, its index EADAT.NTX and the reorganisation notice.
#pragma once

#include <string>
#include <vector>

#include "engine/table.h"

namespace tavo3 {

class Console;

const std::vector<FieldDef>& bookingFields();  // DATUM, QUELLE, TEXT, BRUTTO, NETTO, BMWST, MWST

// The file in the current directory whose name equals `name` without regard
// to case, or `name` itself when there is none.
std::string findFileNoCase(const std::string& name);

// The reorganisation notice at rows 12..15, column 53. Returns true.
bool ZEIT(Console& con);

// Creates EA.DBF through TEMP.DBF (erased afterwards); the table is left
// open. false after the open-error path.
bool createBookingTable(Console& con, Table& table, const std::string& path);

// The reorganisation: notice, marked records removed, index rebuilt, first
// visible record.
void reorganise(Console& con, Table& table);

}  // namespace tavo3

namespace tavo3 {

struct App;

// Start-up steps for the table: create EA.DBF when missing (with the notice),
// build EADAT.NTX when missing, unreadable or not fitting, open the table
// with its index and go to the first record.
void openBookingTable(App& app);

}  // namespace tavo3
