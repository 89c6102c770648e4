// Reading the books. EA.DBF is opened read-only and locked like the program
// locks it, so an export never reads a table that tavo3 is changing.
#include "book.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "data/system_data.h"
#include "engine/cp437.h"
#include "engine/dbf.h"
#include "engine/file_io.h"
#include "engine/index.h"
#include "engine/memfile.h"
#include "engine/number.h"
#include "export_error.h"

namespace tavo3::exporter {

namespace {

constexpr std::array<std::string_view, 7> kFieldNames{"DATUM", "QUELLE", "TEXT",  "BRUTTO",
                                                      "NETTO", "BMWST",  "MWST"};
constexpr std::array<char, 7> kFieldTypes{'D', 'N', 'C', 'N', 'N', 'N', 'N'};
constexpr std::array<int, 7> kFieldWidths{8, 1, 20, 12, 12, 12, 1};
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

std::string readWhole(const std::filesystem::path& path, const char* what) {
  io::Status st;
  auto f = io::realFileSystem().open(path.string(), io::OpenMode::Read, st);
  std::vector<char> bytes;
  if (f) st = f->readAll(bytes);
  if (!f || !st.ok())
    throw ExportError(std::string(what) + " kann nicht gelesen werden: " + std::strerror(st.err));
  return std::string(bytes.begin(), bytes.end());
}

Settings readSettings(const std::filesystem::path& dir) {
  Settings s;
  const SystemData defaults;  // the first-run values
  s.rates = {defaults.KM1.value(), defaults.KM2.value(), defaults.KM3.value()};
  auto path = findNoCase(dir, "DAT.MEM");
  if (!path) return s;
  const std::string bytes = readWhole(*path, "DAT.MEM");
  bool understood = true;
  const auto entries = memfile::parse(bytes, &understood);
  if (!understood || (!bytes.empty() && entries.empty()))
    throw ExportError("DAT.MEM ist beschädigt: ein Eintrag ist unlesbar.");
  s.fromFile = true;
  static constexpr std::array<std::string_view, 8> kNames{"KAS1", "KAS2", "KAS3", "KON1",
                                                          "KON2", "KON3", "KON4", "KON5"};
  for (const auto& e : entries) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
      if (e.name == kNames[i] && e.type == 'C') s.names[i] = trimRight(cp437::toUtf8(e.text));
    for (int k = 0; k < 3; ++k) {
      if (e.name != "KM" + std::to_string(k + 1) || e.type != 'N') continue;
      if (!std::isfinite(e.number) || std::fabs(e.number) >= 1000)
        throw ExportError("DAT.MEM ist beschädigt: der Steuersatz KM" + std::to_string(k + 1) +
                          " ist keine Zahl von 0 bis 99,9.");
      s.rates[static_cast<std::size_t>(k)] = e.number;
    }
  }
  return s;
}

}  // namespace

bool isInternal(std::string_view text) {
  return text.substr(0, 6) == "INTERN";
}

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
    if (n.size() == name.size() &&
        std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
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
      throw ExportError("EA.DBF kann nicht gelesen werden: " + std::string(std::strerror(st.err)));
  }
  std::string why;
  auto layout = dbf::parseHeader(b.image_.data(), b.image_.size(), why);
  if (!layout) throw ExportError("EA.DBF ist beschädigt: " + why + ".");
  for (std::size_t k = 0; k < kFieldNames.size(); ++k) {
    auto it = std::find_if(layout->fields.begin(), layout->fields.end(),
                           [&](const FieldDef& f) { return f.name == kFieldNames[k]; });
    if (it == layout->fields.end() || it->type != kFieldTypes[k] || it->width != kFieldWidths[k])
      throw ExportError("EA.DBF ist keine Buchungstabelle: das Feld " + std::string(kFieldNames[k]) +
                        " fehlt oder hat eine andere Form.");
    b.offsets_[k] = layout->offsets[static_cast<std::size_t>(it - layout->fields.begin())];
  }
  b.headerLength_ = layout->headerLength;
  b.recordLength_ = layout->recordLength;
  b.image_.resize(layout->headerLength + std::size_t(layout->count) * layout->recordLength);
  b.image_.shrink_to_fit();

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
