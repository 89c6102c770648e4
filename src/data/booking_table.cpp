// The booking table EA.DBF: its fields, its creation through the structure
// file TEMP.DBF, the start-up steps that make table and index present, and
// the reorganisation with its notice.
#include "data/booking_table.h"

#include <cctype>
#include <filesystem>

#include "data/app.h"
#include "engine/console.h"

namespace tavo3 {

namespace {

const std::vector<FieldDef>& structureFields() {
  static const std::vector<FieldDef> f{
      {"FIELD_NAME", 'C', 10, 0},
      {"FIELD_TYPE", 'C', 1, 0},
      {"FIELD_LEN", 'N', 3, 0},
      {"FIELD_DEC", 'N', 3, 0},
  };
  return f;
}

bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

}  // namespace

const std::vector<FieldDef>& bookingFields() {
  static const std::vector<FieldDef> f{
      {"DATUM", 'D', 8, 0},  {"QUELLE", 'N', 1, 0}, {"TEXT", 'C', 20, 0}, {"BRUTTO", 'N', 12, 2},
      {"NETTO", 'N', 12, 2}, {"BMWST", 'N', 12, 2}, {"MWST", 'N', 1, 0},
  };
  return f;
}

std::string findFileNoCase(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(name, ec)) return name;
  for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
    std::string have = it->path().filename().string();
    if (equalNoCase(have, name)) return have;
  }
  return name;
}

bool ZEIT(Console& con) {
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
  return true;
}

bool createBookingTable(Console& con, Table& table, const std::string& path) {
  ProcScope scope(con, "TAVO3", 7);
  const std::string structurePath = findFileNoCase("TEMP.DBF");
  std::vector<FieldDef> fields;
  {
    // The structure file: one record per field of the new table.
    Table structure(con);
    if (!structure.create(structurePath, structureFields())) return false;
    for (const FieldDef& f : bookingFields()) {
      structure.appendBlank();
      structure.store("FIELD_NAME", f.name);
      structure.store("FIELD_TYPE", std::string(1, f.type));
      structure.store("FIELD_LEN", static_cast<double>(f.width));
      structure.store("FIELD_DEC", static_cast<double>(f.decimals));
    }
    structure.close();
    // The new table is made from what the structure file holds.
    if (!structure.open(structurePath)) return false;
    for (structure.goTop(); !structure.eof(); structure.skip()) {
      FieldDef f;
      std::string name = structure.text("FIELD_NAME");
      f.name = name.substr(0, name.find(' '));
      f.type =
          trimRight(structure.text("FIELD_TYPE")).empty() ? 'C' : structure.text("FIELD_TYPE")[0];
      f.width = static_cast<int>(structure.number("FIELD_LEN").value());
      f.decimals = static_cast<int>(structure.number("FIELD_DEC").value());
      fields.push_back(std::move(f));
    }
    structure.close();
  }
  bool made = table.create(path, fields);
  std::error_code ec;
  std::filesystem::remove(structurePath, ec);
  return made;
}

void reorganise(Console& con, Table& table) {
  ZEIT(con);
  table.pack();
}

void openBookingTable(App& app) {
  Console& con = app.con;
  Table& table = app.table;
  ProcScope scope(con, "TAVO3");
  const std::string path = findFileNoCase("EA.DBF");
  const std::string indexPath = findFileNoCase("EADAT.NTX");
  bool created = false;
  if (!std::filesystem::exists(path)) {
    ZEIT(con);
    con.where().line = 7;
    if (!createBookingTable(con, table, path)) return;
    created = true;
  } else {
    con.where().line = 9;
    if (!table.open(path)) return;
  }
  // A fresh table never trusts an index file left from elsewhere; setIndex
  // rebuilds one that cannot be read or does not fit.
  con.where().line = 8;
  if (created || !std::filesystem::exists(indexPath))
    table.buildIndex(indexPath);
  else
    table.setIndex(indexPath);
  con.where().line = 9;
  table.goTop();
}

}  // namespace tavo3
