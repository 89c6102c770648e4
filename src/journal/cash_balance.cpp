// The balances of the cash registers. Each register keeps its days with
// bookings in date order, each with its own sum and the running sum up to it:
// a lookup is a binary search, and a booking moves the running sums of the
// days after its own (a handful for a booking of today).
#include "journal/cash_balance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "books/booking_table.h"
#include "storage/pieces.h"
#include "storage/table.h"

namespace tavo3 {

namespace {

std::size_t slot(int cashRegister) {
  return static_cast<std::size_t>(cashRegister - kCashRegisters.first);
}

const std::vector<CashBalances::DayTotal> kNoDays;
const std::optional<OpeningBalance> kNoOpening;

// A numeric field's text (blanks around, maybe empty) in cents.
std::int64_t fieldCents(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
    s.remove_suffix(1);
  if (s.empty()) return 0;
  if (auto exact = parsePointAmount(s)) return *exact;
  // Another writer's form (fewer decimals, a plus sign): read as a number.
  return centsOf(std::strtod(std::string(s).c_str(), nullptr));
}

// The day sums of one register, gathered in one pass without sorting: a
// register's days lie close together, so an array over the span of days
// seen holds them, grown at either end. A span far wider than the bookings
// (dates spread over centuries by another writer) goes to a map instead,
// so no table can make the array large.
class DaySums {
 public:
  void add(long day, std::int64_t cents) {
    ++added_;
    if (sparse_.empty() && fits(day)) {
      const auto at = static_cast<std::size_t>(day - first_);
      sums_[at] += cents;
      booked_[at] = true;
      return;
    }
    if (sparse_.empty()) moveToMap();
    sparse_[day] += cents;
  }
  // Each booked day in order with its sum.
  template <class Visit>
  void forEachDay(const Visit& visit) const {
    if (!sparse_.empty()) {
      for (const auto& [day, cents] : sparse_)
        visit(day, cents);
      return;
    }
    for (std::size_t i = 0; i < sums_.size(); ++i)
      if (booked_[i]) visit(first_ + static_cast<long>(i), sums_[i]);
  }

 private:
  static constexpr std::size_t kAlwaysDense = 1 << 16;  // days: about 180 years

  // Makes room for `day` in the array; false when the span grew too wide.
  bool fits(long day) {
    if (sums_.empty()) {
      first_ = day;
      sums_.assign(1, 0);
      booked_.assign(1, false);
      return true;
    }
    const long last = first_ + static_cast<long>(sums_.size()) - 1;
    if (day >= first_ && day <= last) return true;
    const long newFirst = std::min(day, first_), newLast = std::max(day, last);
    const auto span = static_cast<std::size_t>(newLast - newFirst + 1);
    if (span > std::max(kAlwaysDense, 4 * added_)) return false;
    // Grown by at least half again, at the end that needs it.
    const std::size_t grown = std::max(span, sums_.size() + sums_.size() / 2);
    const auto ahead = day < first_ ? grown - sums_.size() : 0;
    sums_.insert(sums_.begin(), ahead, 0);
    booked_.insert(booked_.begin(), ahead, false);
    first_ -= static_cast<long>(ahead);
    sums_.resize(grown, 0);
    booked_.resize(grown, false);
    return true;
  }
  void moveToMap() {
    forEachDay([this](long day, std::int64_t cents) { sparse_[day] += cents; });
    sums_.clear();
    booked_.clear();
  }

  long first_ = 0;
  std::vector<std::int64_t> sums_;
  std::vector<bool> booked_;
  std::size_t added_ = 0;
  std::map<long, std::int64_t> sparse_;
};

}  // namespace

std::string pointAmount(std::int64_t cents) {
  const std::uint64_t a =
      cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", cents < 0 ? "-" : "",
                static_cast<unsigned long long>(a / 100), static_cast<unsigned long long>(a % 100));
  return buf;
}

std::optional<std::int64_t> parsePointAmount(std::string_view t) {
  bool negative = false;
  if (!t.empty() && t.front() == '-') {
    negative = true;
    t.remove_prefix(1);
  }
  const std::size_t point = t.find('.');
  if (point == std::string_view::npos || point == 0 || t.size() - point != 3 || point > 15)
    return std::nullopt;
  std::int64_t v = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i == point) continue;
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    v = v * 10 + (t[i] - '0');
  }
  return negative ? -v : v;
}

std::string germanAmount(std::int64_t cents) {
  const std::uint64_t a =
      cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  std::string whole = std::to_string(a / 100);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
    grouped += whole[i];
  }
  char rest[4];
  std::snprintf(rest, sizeof rest, ",%02llu", static_cast<unsigned long long>(a % 100));
  return (cents < 0 ? "-" : "") + grouped + rest;
}

void CashBalances::add(int source, Date day, std::int64_t cents) {
  if (!kCashRegisters.contains(source) || day.empty() || cents == 0) return;
  std::vector<DayTotal>& days = days_[slot(source)];
  const long jdn = day.julian();
  auto it = std::lower_bound(days.begin(), days.end(), jdn,
                             [](const DayTotal& d, long j) { return d.day < j; });
  if (it == days.end() || it->day != jdn) {
    const std::int64_t before = it == days.begin() ? 0 : std::prev(it)->through;
    it = days.insert(it, DayTotal{jdn, 0, before});
  }
  it->change += cents;
  for (; it != days.end(); ++it)
    it->through += cents;
}

// The fields the sums are read from, and day sums of each thread that sees
// runs of records, laid together at the end. Each thread keeps its own:
// sums that went from core to core with every run would be fetched from
// the other core's cache at nearly every booking.
struct CashGathering::State {
  using Sums = std::array<DaySums, kCashRegisters.size()>;
  std::size_t datum = 0, quelle = 0, brutto = 0;
  std::size_t datumWidth = 0, quelleWidth = 0, bruttoWidth = 0, length = 0;
  bool usable = false;
  std::mutex lock;
  std::vector<std::pair<std::thread::id, std::unique_ptr<Sums>>> all;
  std::exception_ptr failed;

  Sums& mine() {
    const std::thread::id me = std::this_thread::get_id();
    const std::lock_guard<std::mutex> hold(lock);
    for (auto& [who, sums] : all)
      if (who == me) return *sums;
    all.emplace_back(me, std::make_unique<Sums>());
    return *all.back().second;
  }
};

CashGathering::CashGathering() : state_(std::make_unique<State>()) {
}
CashGathering::~CashGathering() = default;

void CashGathering::begin(const std::vector<FieldDef>& fields) {
  State& g = *state_;
  const std::lock_guard<std::mutex> hold(g.lock);
  g.all.clear();
  g.failed = nullptr;
  bool datum = false, quelle = false, brutto = false;
  std::size_t offset = 1;
  for (const FieldDef& f : fields) {
    const auto width = static_cast<std::size_t>(f.width);
    if (f.name == "DATUM") g.datum = offset, g.datumWidth = width, datum = true;
    if (f.name == "QUELLE") g.quelle = offset, g.quelleWidth = width, quelle = true;
    if (f.name == "BRUTTO") g.brutto = offset, g.bruttoWidth = width, brutto = true;
    offset += width;
  }
  g.length = offset;
  g.usable = datum && quelle && brutto;
}

void CashGathering::see(std::string_view records) {
  State& g = *state_;
  if (!g.usable || records.empty()) return;
  try {
    State::Sums& mine = g.mine();
    for (std::size_t at = 0; at + g.length <= records.size(); at += g.length) {
      const std::string_view r = records.substr(at, g.length);
      if (r[0] == '*') continue;
      int source = 0;
      for (char c : r.substr(g.quelle, g.quelleWidth))
        if (c >= '0' && c <= '9') source = source * 10 + (c - '0');
      if (!kCashRegisters.contains(source)) continue;
      // As Date::parseStored reads it, blanks and every other non-digit
      // giving no day, but without its copies and compares per booking.
      if (g.datumWidth != 8) continue;
      const char* d = r.data() + g.datum;
      int ymd = 0;
      bool digits = true;
      for (int i = 0; i < 8; ++i) {
        const unsigned digit = static_cast<unsigned char>(d[i]) - '0';
        digits = digits && digit <= 9;
        ymd = ymd * 10 + static_cast<int>(digit);
      }
      if (!digits) continue;
      const auto day = Date::fromYmd(ymd / 10000, ymd / 100 % 100, ymd % 100);
      if (!day) continue;
      mine[slot(source)].add(day->julian(), fieldCents(r.substr(g.brutto, g.bruttoWidth)));
    }
  } catch (...) {
    const std::lock_guard<std::mutex> hold(g.lock);
    if (!g.failed) g.failed = std::current_exception();
  }
}

void CashGathering::addTo(CashBalances& balances) {
  State& g = *state_;
  if (g.failed) std::rethrow_exception(g.failed);
  State::Sums seen;
  std::array<bool, kCashRegisters.size()> any{};
  for (const auto& [who, piece] : g.all)
    for (std::size_t reg = 0; reg < piece->size(); ++reg)
      (*piece)[reg].forEachDay([&](long day, std::int64_t cents) {
        seen[reg].add(day, cents);
        any[reg] = true;
      });
  g.all.clear();
  for (int reg = kCashRegisters.first; reg <= kCashRegisters.last; ++reg) {
    if (!any[slot(reg)]) continue;
    DaySums& sums = seen[slot(reg)];
    using DayTotal = CashBalances::DayTotal;
    std::vector<DayTotal>& held = balances.days_[slot(reg)];
    // Books so far stay in: merge them in as movements too.
    for (const DayTotal& d : held)
      sums.add(d.day, d.change);
    std::vector<DayTotal> days;
    std::int64_t through = 0;
    sums.forEachDay([&](long day, std::int64_t cents) {
      through += cents;
      days.push_back(DayTotal{day, cents, through});
    });
    held = std::move(days);
  }
}

void CashBalances::addTable(const Table& table) {
  if (!table.isOpen()) return;
  // One pass: the day sums first, the running sums once at the end. The
  // records are read in pieces at once, as they lie in memory.
  CashGathering gathering;
  gathering.begin(table.fields());
  const std::uint32_t count = table.recCount();
  constexpr std::size_t kMinPiece = 1 << 17;
  forEachPiece(count, kMinPiece, [&](std::size_t, std::size_t from, std::size_t to) {
    // Runs of records that lie together, a few hundred KB at a time.
    constexpr std::size_t kRun = 4096;
    for (std::size_t i = from; i < to;) {
      const auto first = static_cast<std::uint32_t>(i + 1);
      const std::string_view r = table.recordBytes(first);
      std::size_t n = 1;
      while (n < kRun && i + n < to &&
             table.recordBytes(static_cast<std::uint32_t>(i + n + 1)).data() ==
                 r.data() + n * r.size())
        ++n;
      gathering.see(std::string_view(r.data(), n * r.size()));
      i += n;
    }
  });
  gathering.addTo(*this);
}

void CashBalances::addCurrent(const BookingTable& table, int sign) {
  if (table.recno() == 0 || table.deleted()) return;
  const int source = static_cast<int>(table.number(BookingField::Source).value());
  add(source, table.date(BookingField::Date),
      sign * centsOf(table.number(BookingField::Gross).value()));
}

void CashBalances::setOpening(int cashRegister, std::optional<OpeningBalance> opening) {
  if (kCashRegisters.contains(cashRegister)) opening_[slot(cashRegister)] = opening;
}

const std::optional<OpeningBalance>& CashBalances::opening(int cashRegister) const {
  return kCashRegisters.contains(cashRegister) ? opening_[slot(cashRegister)] : kNoOpening;
}

OpeningBalance CashBalances::openingInForce(int cashRegister) const {
  if (const auto& o = opening(cashRegister)) return *o;
  const Date first = firstDay(cashRegister);
  return OpeningBalance{0, first.empty() ? first : first.plusDays(-1)};
}

Date CashBalances::firstDay(int cashRegister) const {
  const auto& d = days(cashRegister);
  return d.empty() ? Date() : Date::fromJulian(d.front().day);
}

const std::vector<CashBalances::DayTotal>& CashBalances::days(int cashRegister) const {
  return kCashRegisters.contains(cashRegister) ? days_[slot(cashRegister)] : kNoDays;
}

std::int64_t CashBalances::through(int cashRegister, long day) const {
  const auto& d = days(cashRegister);
  auto it = std::upper_bound(d.begin(), d.end(), day,
                             [](long j, const DayTotal& t) { return j < t.day; });
  return it == d.begin() ? 0 : std::prev(it)->through;
}

std::int64_t CashBalances::endOfDay(int cashRegister, Date day) const {
  const auto& o = opening(cashRegister);
  if (!o) return through(cashRegister, day.julian());
  return o->cents + through(cashRegister, day.julian()) - through(cashRegister, o->date.julian());
}

// --- the file -----------------------------------------------------------

namespace {

constexpr std::string_view kFileHead = "tavo3 Anfangsbestaende 1";

std::string isoDate(Date d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year(), d.month(), d.day());
  return buf;
}

std::optional<Date> parseIso(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const std::string digits =
      std::string(s.substr(0, 4)) + std::string(s.substr(5, 2)) + std::string(s.substr(8, 2));
  auto d = Date::parseStored(digits);
  if (!d || d->empty()) return std::nullopt;
  return d;
}

}  // namespace

std::string openingBalancesText(const OpeningBalances& balances) {
  std::string out(kFileHead);
  out += '\n';
  for (int reg = kCashRegisters.first; reg <= kCashRegisters.last; ++reg) {
    const auto& o = balances[slot(reg)];
    if (!o) continue;
    out += std::to_string(reg) + ' ' + isoDate(o->date) + ' ' + pointAmount(o->cents) + '\n';
  }
  return out;
}

OpeningBalancesLoad loadOpeningBalances(const std::string& path) {
  OpeningBalancesLoad load;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    load.found = io::realFileSystem().exists(path);
    if (load.found) load.why = "lässt sich nicht öffnen";
    return load;
  }
  load.found = true;
  std::string line;
  if (!std::getline(in, line) || line != kFileHead) {
    load.why = "hat nicht die erwartete erste Zeile";
    return load;
  }
  int lineNr = 1;
  while (std::getline(in, line)) {
    ++lineNr;
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string reg, date, amount, extra;
    fields >> reg >> date >> amount;
    const auto d = parseIso(date);
    const auto cents = parsePointAmount(amount);
    if (reg.size() != 1 || !kCashRegisters.contains(reg[0] - '0') || !d || !cents ||
        (fields >> extra)) {
      load.why = "Zeile " + std::to_string(lineNr) + " ist unverständlich";
      return load;
    }
    auto& slotOf = load.balances[slot(reg[0] - '0')];
    if (slotOf) {
      load.why = "nennt Kasse " + reg + " zweimal";
      return load;
    }
    slotOf = OpeningBalance{*cents, *d};
  }
  if (in.bad()) {
    load.why = "lässt sich nicht lesen";
    return load;
  }
  load.read = true;
  return load;
}

io::Status saveOpeningBalances(io::FileSystem& fs, const std::string& path,
                               const OpeningBalances& balances) {
  const std::string text = openingBalancesText(balances);
  return io::replaceFile(fs, path, [&](io::File& f) {
    io::Status st = f.writeAt(text.data(), text.size(), 0);
    return st;
  });
}

}  // namespace tavo3
