// Reading the books through the books core, each failure as the exporter's
// one German line. The caller holds the books still meanwhile
// (io::openForReading), so an export never reads a table that tavo3 is
// changing.
#include "book.h"

#include <cmath>

#include "base/cp437.h"
#include "books/booking_table.h"
#include "books/table_fault_text.h"
#include "export_error.h"

namespace tavo3::exporter {

namespace {

// Removes blanks at the end only. A name of nothing but blanks becomes empty, which the cash book
// takes as having no name.
std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

// Returns a table or throws, with one message for each kind of fault. Damaged leaves the switch
// for the throw at the end, so no path runs off the end without a result.
TableSnapshot readTable(const std::filesystem::path& dir) {
  SnapshotFault fault;
  auto table = TableSnapshot::read(dir, fault);
  if (table) return std::move(*table);
  switch (fault.kind) {
    case SnapshotFault::NoDirectory:
      throw ExportError("Das Datenverzeichnis " + dir.string() + " gibt es nicht.");
    case SnapshotFault::NoTable:
      throw ExportError("In " + dir.string() + " gibt es keine EA.DBF.");
    case SnapshotFault::Unreadable:
      throw ExportError("EA.DBF kann nicht gelesen werden: " + systemReason(fault.err) + ".");
    case SnapshotFault::Damaged:
      break;
  }
  throw ExportError("EA.DBF ist beschädigt: " + germanFaultText(fault.header) + ".");
}

// With no DAT.MEM the data's own names and rates are used and `fromFile` stays false. A file that
// is there but cannot be read is an error, never a reason to fall back to defaults.
Settings readSettings(const std::filesystem::path& dir) {
  const SystemDataSnapshot sys = readSystemData(dir);
  Settings s;
  if (sys.path) {
    if (!sys.load.read)
      throw ExportError(cp437::toUtf8(sys.path->string()) + " kann nicht gelesen werden.");
    if (!sys.load) throw ExportError("DAT.MEM ist beschädigt: ein Eintrag ist unlesbar.");
    s.fromFile = true;
  }
  for (int q = kSources.first; q <= kSources.last; ++q)
    s.names[static_cast<std::size_t>(q - kSources.first)] =
        trimRight(cp437::toUtf8(sys.data.sourceName(q)));
  for (int m = 1; m <= kRateCount; ++m) {
    const double v = sys.data.rate(m)->value();
    // NaN compares false with everything, so the limit alone would let it through; isfinite
    // catches it first.
    if (!std::isfinite(v) || std::fabs(v) >= 1000)
      throw ExportError("DAT.MEM ist beschädigt: der Steuersatz KM" + std::to_string(m) +
                        " ist keine Zahl von 0 bis 99,9.");
    s.rates[static_cast<std::size_t>(m - 1)] = v;
  }
  return s;
}

}  // namespace

const std::string& Settings::name(int source) const {
  // The result is a reference, so the empty name for a foreign source must outlive the call.
  static const std::string none;
  return kSources.contains(source) ? names[static_cast<std::size_t>(source - kSources.first)]
                                   : none;
}

std::optional<double> Settings::rate(int selector) const {
  if (selector < 1 || selector > kRateCount) return std::nullopt;
  return rates[static_cast<std::size_t>(selector - 1)];
}

Book Book::load(const std::filesystem::path& dir) {
  Book b;
  b.table_ = readTable(dir);
  // Checked before any booking is used: the bookings are read by the layout's fields, so a table
  // of another form has to end here.
  if (const auto misfit = b.table_->layout().misfit())
    throw ExportError("EA.DBF ist keine Buchungstabelle: das Feld " +
                      std::string(fieldName(*misfit)) + " fehlt oder hat eine andere Form.");
  b.order_ = b.table_->dateOrder(dir);
  b.settings_ = readSettings(dir);
  b.journal_ = findNoCase(dir, "EAPROT.LOG");
  b.dir_ = dir;
  return b;
}

}  // namespace tavo3::exporter
