// Records appended through the storage table, for the storage tests.
#include "support/table_context.h"

namespace tavo3::test {

// Builds records by appending a blank one and then storing field by field; each step goes through
// `must`, whose non-fatal check reports failureText's words and lets the remaining steps run.
std::string failureText(const Failure& f) {
  if (f.name.empty()) return f.info;
  return f.info + " " + f.name;
}

// Sets only these four fields, so it also suits tables created without NETTO, BMWST and MWST.
void IndexedTableFixture::add(Table& t, Date d, std::string_view text, int quelle, double brutto) {
  must(t.appendBlank());
  must(t.store("DATUM", d));
  must(t.store("QUELLE", static_cast<double>(quelle)));
  must(t.store("TEXT", text));
  must(t.store("BRUTTO", brutto));
}

// NETTO, BMWST and MWST are stored as passed, neither derived from `brutto` nor checked against
// it.
void appendRecord(Table& t, Date datum, int quelle, std::string_view text, double brutto,
                  double netto, double bmwst, int mwst) {
  must(t.appendBlank());
  must(t.store("DATUM", datum));
  must(t.store("QUELLE", static_cast<double>(quelle)));
  must(t.store("TEXT", text));
  must(t.store("BRUTTO", brutto));
  must(t.store("NETTO", netto));
  must(t.store("BMWST", bmwst));
  must(t.store("MWST", static_cast<double>(mwst)));
}

}  // namespace tavo3::test
