// The booking table EA.DBF: its seven fields and its creation through the
// structure file TEMP.DBF.
#pragma once

#include <string>
#include <vector>

#include "engine/storage/table.h"
#include "engine/values/handlers.h"

namespace tavo3 {

const std::vector<FieldDef>& bookingFields();  // DATUM, QUELLE, TEXT, BRUTTO, NETTO, BMWST, MWST

// The file in the current directory whose name equals `name` without regard
// to case, or `name` itself when there is none.
std::string findFileNoCase(const std::string& name);

// Creates EA.DBF through TEMP.DBF (erased afterwards); the table is left
// open. false after the open-error path.
bool createBookingTable(const Environment& env, Table& table, const std::string& path);

}  // namespace tavo3
