// The booking table EA.DBF: its seven fields and its creation through the
// structure file TEMP.DBF.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/handlers.h"
#include "storage/table.h"

namespace tavo3 {

const std::vector<FieldDef>& bookingFields();  // DATUM, QUELLE, TEXT, BRUTTO, NETTO, BMWST, MWST

// The file in `dir` named `name`, or else the first whose name equals it
// without regard to case; nullopt when there is none.
std::optional<std::filesystem::path> findNoCase(const std::filesystem::path& dir,
                                                std::string_view name);
// The same in the current directory: the file's name, or `name` itself when
// there is none.
std::string findFileNoCase(const std::string& name);

// Creates EA.DBF through TEMP.DBF (erased afterwards); the table is left
// open. false after the open-error path.
bool createBookingTable(const Environment& env, Table& table, const std::string& path);

}  // namespace tavo3
