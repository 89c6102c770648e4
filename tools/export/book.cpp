// Reading the books. EA.DBF is opened read-only and locked like the program
// locks it, so an export never reads a table that tavo3 is changing.
#include "book.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "books/booking_table.h"
#include "books/system_data.h"
#include "books/table_fault_text.h"
#include "engine/storage/dbf.h"
#include "engine/storage/file_io.h"
#include "engine/storage/index.h"
#include "engine/values/cp437.h"
#include "engine/values/number.h"
#include "export_error.h"

namespace tavo3::exporter {

namespace {

enum Field { kDatum, kQuelle, kText, kBrutto, kNetto, kBmwst, kMwst };

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

// Cents of a numeric field's text. The stored form ([blanks][-]digits[.dd])
// is read exactly; anything else the way the program reads it.
std::int64_t cents(const char* p, int width) {
  int i = 0;
  while (i < width && p[i] == ' ')
    ++i;
  if (i == width) return 0;
  bool negative = false;
  if (p[i] == '-') {
    negative = true;
    ++i;
  }
  std::int64_t v = 0;
  int digits = 0, decimals = -1;
  for (; i < width; ++i) {
    const char ch = p[i];
    if (ch >= '0' && ch <= '9') {
      v = v * 10 + (ch - '0');
      ++digits;
      if (decimals >= 0) ++decimals;
    } else if (ch == '.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  if (i == width && digits > 0 && decimals == 2) return negative ? -v : v;
  return std::llround(parseNumber(std::string_view(p, static_cast<std::size_t>(width))) * 100.0);
}

// The data layer's failure paths, as the exporter's one German line.
class ExportHandlers : public ErrorHandlers {
 public:
  void exprError(const Where&, std::string_view i) override { fail(i); }
  void undefError(const Where&, std::string_view i, std::string_view) override { fail(i); }
  void miscError(const Where&, std::string_view i) override { fail(i); }
  bool openError(const Where&, std::string_view, std::string_view file) override {
    throw ExportError(cp437::toUtf8(file) + " kann nicht gelesen werden.");
  }
  void dbError(const Where&, std::string_view i) override { fail(i); }
  bool printError(const Where&) override { fail("printer"); }

 private:
  [[noreturn]] static void fail(std::string_view what) {
    throw ExportError("Interner Fehler: " + cp437::toUtf8(what));
  }
};

Settings readSettings(const std::filesystem::path& dir) {
  SystemData sys;  // the first-run values, kept when there is no DAT.MEM
  Settings s;
  if (auto path = findNoCase(dir, "DAT.MEM")) {
    ExportHandlers handlers;
    const Where where{"EXPORT", 0};
    const Environment env{[&]() -> ErrorHandlers& { return handlers; },
                          [&]() -> const Where& { return where; }, [] { return Date(); }};
    if (!loadSystemData(env, sys, path->string()))
      throw ExportError("DAT.MEM ist beschädigt: ein Eintrag ist unlesbar.");
    s.fromFile = true;
  }
  for (int q = 1; q <= 8; ++q)
    s.names[static_cast<std::size_t>(q - 1)] = trimRight(cp437::toUtf8(sys.sourceName(q)));
  for (int m = 1; m <= 3; ++m) {
    const double v = sys.rate(m)->value();
    if (!std::isfinite(v) || std::fabs(v) >= 1000)
      throw ExportError("DAT.MEM ist beschädigt: der Steuersatz KM" + std::to_string(m) +
                        " ist keine Zahl von 0 bis 99,9.");
    s.rates[static_cast<std::size_t>(m - 1)] = v;
  }
  return s;
}

}  // namespace

const std::string& Settings::name(int source) const {
  static const std::string none;
  return source >= 1 && source <= 8 ? names[static_cast<std::size_t>(source - 1)] : none;
}

std::optional<double> Settings::rate(int selector) const {
  if (selector < 1 || selector > 3) return std::nullopt;
  return rates[static_cast<std::size_t>(selector - 1)];
}

std::optional<std::filesystem::path> findNoCase(const std::filesystem::path& dir,
                                                std::string_view name) {
  std::error_code ec;
  if (std::filesystem::exists(dir / name, ec)) return dir / name;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string n = entry.path().filename().string();
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) ==
                 std::toupper(static_cast<unsigned char>(b));
        }))
      return entry.path();
  }
  return std::nullopt;
}

Book Book::load(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec))
    throw ExportError("Das Datenverzeichnis " + dir.string() + " gibt es nicht.");
  auto path = findNoCase(dir, "EA.DBF");
  if (!path) throw ExportError("In " + dir.string() + " gibt es keine EA.DBF.");

  Book b;
  {
    io::Status st;
    auto f = io::realFileSystem().open(path->string(), io::OpenMode::Read, st);
    if (f) st = f->lockExclusive();
    if (f && !st.ok() && st.err == EWOULDBLOCK)
      throw ExportError("EA.DBF wird gerade von tavo3 benutzt; bitte erst das Programm beenden.");
    if (f && st.ok()) st = f->readAll(b.image_);
    if (!f || !st.ok())
      throw ExportError("EA.DBF kann nicht gelesen werden: " + systemReason(st.err) + ".");
  }
  dbf::HeaderFault fault{};
  auto layout = dbf::parseHeader(b.image_.data(), b.image_.size(), fault);
  if (!layout) throw ExportError("EA.DBF ist beschädigt: " + germanFaultText(fault) + ".");
  const std::vector<FieldDef>& wanted = bookingFields();
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    auto it = std::find_if(layout->fields.begin(), layout->fields.end(),
                           [&](const FieldDef& f) { return f.name == wanted[k].name; });
    if (it == layout->fields.end() || it->type != wanted[k].type || it->width != wanted[k].width)
      throw ExportError("EA.DBF ist keine Buchungstabelle: das Feld " + wanted[k].name +
                        " fehlt oder hat eine andere Form.");
    b.offsets_[k] = layout->offsets[static_cast<std::size_t>(it - layout->fields.begin())];
  }
  b.headerLength_ = layout->headerLength;
  b.fields_ = layout->fields;
  b.recordLength_ = layout->recordLength;
  b.image_.resize(layout->headerLength + std::size_t(layout->count) * layout->recordLength);

  // The order the program shows: its index file when it fits the table,
  // otherwise the order a rebuilt index has (by date, then record number).
  std::vector<std::int32_t> keys(layout->count);
  for (std::uint32_t r = 0; r < layout->count; ++r)
    keys[r] = dbf::dateKey(b.image_.data() + b.headerLength_ + std::size_t(r) * b.recordLength_ +
                           b.offsets_[kDatum]);
  DateIndex index;
  auto indexPath = findNoCase(dir, "EADAT.NTX");
  if (!indexPath ||
      !index.load(io::realFileSystem(), indexPath->string(), keys, layout->recordLength))
    index.rebuild(keys);
  keys = {};
  b.order_.reserve(index.size());
  for (const auto& e : index.entries())
    b.order_.push_back(e.recno);

  b.settings_ = readSettings(dir);
  b.journal_ = findNoCase(dir, "EAPROT.LOG");
  b.dir_ = dir;
  return b;
}

Booking Book::at(std::uint32_t n) const {
  Booking k;
  k.recno = order_[n];
  const char* r = image_.data() + headerLength_ + std::size_t(k.recno - 1) * recordLength_;
  k.deleted = r[0] == '*';
  const char* d = r + offsets_[kDatum];
  if (dbf::dateKey(d) != 0) {
    auto parsed = Date::parseStored(std::string_view(d, 8));
    if (parsed) k.date = *parsed;
  }
  const char q = r[offsets_[kQuelle]];
  k.source = q >= '0' && q <= '9' ? q - '0' : 0;
  std::size_t len = 20;
  const char* t = r + offsets_[kText];
  while (len > 0 && t[len - 1] == ' ')
    --len;
  k.text = std::string_view(t, len);
  k.gross = cents(r + offsets_[kBrutto], 12);
  k.net = cents(r + offsets_[kNetto], 12);
  k.vat = cents(r + offsets_[kBmwst], 12);
  const char m = r[offsets_[kMwst]];
  k.selector = m >= '0' && m <= '9' ? m - '0' : 0;
  return k;
}

}  // namespace tavo3::exporter
