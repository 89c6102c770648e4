// The booking generator. Every booking goes through the same steps as a new
// entry in a folder: append a blank record, store date, text, gross amount,
// selector and source, compute net and VAT amount, and for an expense apply
// the sign rule. The table is written in record order without an index (a
// maintained index would move a million entries per append) and the index is
// built once at the end, as a first start would build it.
#include "gen/generator.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/cp437.h"
#include "base/text.h"
#include "books/amounts.h"
#include "books/booking.h"
#include "books/booking_table.h"
#include "gen/headless.h"
#include "storage/table.h"

namespace tavo3::gen {

namespace fs = std::filesystem;

namespace {

// SplitMix64: small, fast, and the same sequence on every platform and
// standard library (std:: distributions are not).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
  }

 private:
  std::uint64_t s_;
};

constexpr std::uint64_t kSeed = 0x7461766F33ULL;  // "tavo3"

std::string padded(std::string s) {
  s.resize(20, ' ');
  return s;
}

// Free texts of expenses, as a user types them (upper case, code page 437).
const std::array<std::string, 12>& expenseTexts() {
  static const std::array<std::string, 12> t{
      cp437::lit("BÜROBEDARF"),
      "MIETE",
      "TELEFON",
      "PORTO",
      "STROM",
      "TANKEN",
      "WARENEINKAUF",
      "VERSICHERUNG",
      cp437::lit("GEBÜHREN"),
      "REPARATUR",
      "WERBUNG",
      "FACHLITERATUR",
  };
  return t;
}

const std::array<std::string, 6>& incomeTexts() {
  static const std::array<std::string, 6> t{
      "HONORAR", "ANZAHLUNG", "VERKAUF", "ERSTATTUNG", "PROVISION", "MIETEINNAHME",
  };
  return t;
}

int pickSource(Rng& rng) {
  std::uint32_t x = rng.below(10000);
  for (int q = 0; q < kSources.size(); ++q) {
    if (x < static_cast<std::uint32_t>(kSourceShares[q])) return q + 1;
    x -= static_cast<std::uint32_t>(kSourceShares[q]);
  }
  return 1;
}

// A gross amount in cents: mostly small, now and then large.
std::uint32_t pickCents(Rng& rng, bool account) {
  const std::uint32_t cls = rng.below(100);
  std::uint32_t lo, hi;
  if (cls < (account ? 30u : 55u)) {
    lo = 100, hi = 10000;  // 1 to 100
  } else if (cls < (account ? 75u : 90u)) {
    lo = 10000, hi = 100000;  // 100 to 1,000
  } else if (cls < 97u) {
    lo = 100000, hi = 1000000;  // 1,000 to 10,000
  } else {
    lo = 1000000, hi = 10000000;  // 10,000 to 100,000
  }
  return lo + rng.below(hi - lo);
}

Date tenYearsBefore(Date end) {
  // The day after the same date ten years earlier (28.02. for a 29.02.).
  auto start = Date::fromYmd(end.year() - 10, end.month(), end.day());
  if (!start) start = Date::fromYmd(end.year() - 10, end.month(), end.day() - 1);
  return start->plusDays(1);
}

// The day offsets of `count` bookings spread evenly over `span` days (the
// last on the last day), in random order.
std::vector<long> shuffledDays(std::uint32_t count, long span) {
  std::vector<long> days(count);
  for (std::uint32_t i = 0; i < count; ++i)
    days[i] = count < 2
                  ? span - 1
                  : static_cast<long>((static_cast<std::uint64_t>(i) * (span - 1)) / (count - 1));
  Rng rng(kSeed ^ 0x5348554646ULL);  // "SHUFF": its own sequence
  for (std::uint32_t i = count; i > 1; --i)
    std::swap(days[i - 1], days[rng.below(i)]);
  return days;
}

}  // namespace

SystemData generatedSystemData() {
  SystemData sys;
  sys.KZAEHL = Number::integer(0);
  sys.rates[0] = Number::integer(0);
  sys.rates[1] = Number::integer(7);
  sys.rates[2] = Number::integer(19);
  sys.sourceName(1) = "Kasse 1";
  sys.sourceName(2) = "Kasse 2";
  sys.sourceName(3) = "Kasse 3";
  sys.sourceName(4) = padded("SPARKASSE GIRO");
  sys.sourceName(5) = padded("VOLKSBANK");
  sys.sourceName(6) = padded("POSTBANK");
  sys.sourceName(7) = padded("TAGESGELD");
  sys.sourceName(8) = padded(cp437::lit("KREDITKARTE MÜLLER"));
  return sys;
}

Stats generate(const std::string& dirName, std::uint32_t count, Date end, AppendOrder order) {
  if (end.empty()) throw std::runtime_error("tavo3-gen: no end date");
  const fs::path dir(dirName);
  fs::create_directories(dir);
  for (const char* name : {"EA.DBF", "DAT.MEM"})
    if (findNoCase(dir, name))
      throw std::runtime_error("tavo3-gen: " + (dir / name).string() +
                               " exists already; nothing written");

  SystemClock clock;
  ThrowingHandlers handlers("tavo3-gen: ");
  HeadlessEnvironment run(handlers, clock, "GEN");
  const Environment env = run.environment();
  SystemData sys = generatedSystemData();
  BookingTable table(env);
  InDirectory here(dir);

  if (!createBookingTable(env, table, "EA.DBF"))
    throw std::runtime_error("tavo3-gen: cannot create EA.DBF");

  BookingRecord booking(table);
  Rng rng(kSeed);
  Stats stats;
  const Date start = tenYearsBefore(end);
  const long span = end.julian() - start.julian() + 1;
  const bool shuffled = order == AppendOrder::Shuffled;
  const std::vector<long> days = shuffled ? shuffledDays(count, span) : std::vector<long>{};
  for (std::uint32_t i = 0; i < count; ++i) {
    // Bookings are entered roughly in date order; one in twenty is entered
    // late, up to a month after its date. The last booking falls on `end`.
    // Shuffled, the even spread of days is taken in random order; the draws
    // for lateness still happen, so every other field stays the same.
    long day = count < 2
                   ? span - 1
                   : static_cast<long>((static_cast<std::uint64_t>(i) * (span - 1)) / (count - 1));
    if (rng.below(20) == 0) day -= 1 + rng.below(30);
    if (day < 0) day = 0;
    if (shuffled) day = days[i];
    const Date date = start.plusDays(day);

    const int source = pickSource(rng);
    const bool account = kAccounts.contains(source);
    const bool expense = rng.below(10) < 3;
    const bool internal = rng.below(20) == 0;
    std::string text;
    if (internal) {
      text = "INTERN";
    } else if (expense) {
      text = expenseTexts()[rng.below(expenseTexts().size())];
    } else if (!account && rng.below(10) < 7) {
      text = "BARVERKAUF";
    } else if (account && rng.below(10) < 6) {
      text = "RE " + std::to_string(date.year()) + "-" + std::to_string(10000 + i % 90000);
    } else {
      text = incomeTexts()[rng.below(incomeTexts().size())];
    }
    const std::uint32_t draw = rng.below(10);
    const int selector = draw < 1 ? 1 : draw < 4 ? 2 : 3;
    const double gross = static_cast<double>(pickCents(rng, account)) / 100.0;

    run.where().line = 1;
    table.appendBlank();
    booking.storeDate(date);
    booking.storeText(padded(text));
    booking.store(BookingField::Gross, gross);
    booking.store(BookingField::RateSelector, static_cast<double>(selector));
    booking.store(BookingField::Source, static_cast<double>(source));
    computeAmounts(table, sys);
    if (expense) applyExpenseSign(table);

    ++stats.bookings;
    ++stats.perSource[static_cast<std::size_t>(source - kSources.first)];
    ++(expense ? stats.expense : stats.income);
    stats.internal += internal;
    ++stats.perSelector[static_cast<std::size_t>(selector - 1)];
    if (stats.first.empty() || date < stats.first) stats.first = date;
    if (stats.last.empty() || date > stats.last) stats.last = date;
  }

  run.where().line = 2;
  table.buildIndex("EADAT.NTX");
  table.close();
  run.where().line = 3;
  if (!saveSystemData(env, sys, "DAT.MEM"))
    throw std::runtime_error("tavo3-gen: cannot write DAT.MEM");
  return stats;
}

}  // namespace tavo3::gen
