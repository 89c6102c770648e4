// The booking table EA.DBF: its fields and its creation through the
// structure file TEMP.DBF. It draws nothing: the start-up steps with their
// notice live with the screens.
#include "books/booking_table.h"

#include <filesystem>

#include "base/text.h"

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

}  // namespace

const std::vector<FieldDef>& bookingFields() {
  static const std::vector<FieldDef> f{
      {"DATUM", 'D', 8, 0},  {"QUELLE", 'N', 1, 0}, {"TEXT", 'C', 20, 0}, {"BRUTTO", 'N', 12, 2},
      {"NETTO", 'N', 12, 2}, {"BMWST", 'N', 12, 2}, {"MWST", 'N', 1, 0},
  };
  return f;
}

std::optional<std::filesystem::path> findNoCase(const std::filesystem::path& dir,
                                                std::string_view name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(dir / name, ec)) return dir / name;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (equalNoCase(it->path().filename().string(), name)) return it->path();
  return std::nullopt;
}

std::string findFileNoCase(const std::string& name) {
  std::error_code ec;
  if (std::filesystem::exists(name, ec)) return name;
  const auto found = findNoCase(".", name);
  return found ? found->filename().string() : name;
}

bool createBookingTable(const Environment& env, Table& table, const std::string& path) {
  const std::string structurePath = findFileNoCase("TEMP.DBF");
  // The structure file is this program's scratch file, made anew each time:
  // a link planted under its name goes, so the file it points to is never
  // replaced with the structure table.
  std::error_code linkError;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(structurePath, linkError)))
    std::filesystem::remove(structurePath, linkError);
  std::vector<FieldDef> fields;
  {
    // The structure file: one record per field of the new table.
    Table structure(env);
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
      f.type = withoutTrailingBlanks(structure.text("FIELD_TYPE")).empty()
                   ? 'C'
                   : structure.text("FIELD_TYPE")[0];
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

}  // namespace tavo3
