// The side-by-side figure: the same bookings as a plain-text accounting
// journal, and the same one-year selection of one register run by ledger
// and hledger. The journal is written here from EA.DBF, one transaction per
// booking: the whole gross amount on Aktiva:<source>, the net amount on
// Erlöse/Aufwand:<rate> %, the VAT on Umsatzsteuer/Vorsteuer:<rate> %, and
// internal movements against Aktiva:Geldtransit.
#include "journal_compare.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "data/system_data.h"
#include "engine/storage/dbf.h"
#include "engine/storage/file_io.h"
#include "engine/values/cp437.h"
#include "engine/values/number.h"
#include "gen/generator.h"
#include "timing_terminal.h"

namespace tavo3::bench {

namespace {

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  return std::string(s);
}

std::string cents(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f EUR", v);
  return buf;
}

}  // namespace

void writeJournal(const std::filesystem::path& dir, const std::filesystem::path& journal) {
  io::Status st;
  std::string why;
  auto file = dbf::DbfFile::open(io::realFileSystem(), (dir / "EA.DBF").string(), st, why);
  if (!file) throw std::runtime_error("benchmark: cannot read EA.DBF for the journal " + why);
  const SystemData sys = gen::generatedSystemData();
  const auto& l = file->layout();
  std::ofstream out(journal, std::ios::binary);
  for (std::uint32_t r = 1; r <= file->count(); ++r) {
    const char* rec = file->record(r);
    if (rec[0] == dbf::kDeleted) continue;
    auto field = [&](int f) { return std::string_view(rec + l.offsets[f], l.fields[f].width); };
    const std::string_view d = field(0);
    const int quelle = static_cast<int>(parseNumber(field(1)));
    const std::string text = cp437::toUtf8(trimmed(field(2)));
    const double brutto = parseNumber(field(3)), netto = parseNumber(field(4)),
                 bmwst = parseNumber(field(5));
    const int mwst = static_cast<int>(parseNumber(field(6)));
    const Number* rate = sys.rate(mwst);
    const std::string pct =
        rate ? std::to_string(static_cast<int>(rate->value())) + " %" : std::string("ohne");
    const std::string source = "Aktiva:" + cp437::toUtf8(trimmed(sys.sourceName(quelle)));
    out << d.substr(0, 4) << '-' << d.substr(4, 2) << '-' << d.substr(6, 2) << ' ' << text
        << "  ; Satz " << r << '\n';
    out << "    " << source << "  " << cents(brutto) << '\n';
    if (text.rfind("INTERN", 0) == 0) {
      out << "    Aktiva:Geldtransit  " << cents(-brutto) << "\n\n";
      continue;
    }
    const bool income = brutto >= 0;
    out << "    " << (income ? "Erlöse:" : "Aufwand:") << pct << "  " << cents(-netto) << '\n';
    out << "    " << (income ? "Umsatzsteuer:" : "Vorsteuer:") << pct << "  " << cents(-bmwst)
        << "\n\n";
  }
  if (!out.flush()) throw std::runtime_error("benchmark: cannot write the journal");
}

ToolRun timeTool(const std::string& command) {
  ToolRun run;
  const double w = wallMs();
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  run.ms = wallMs() - w;
  run.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

bool toolInstalled(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace tavo3::bench
