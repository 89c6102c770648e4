// Cash book and plausibility checks. A cash register's balance is taken at
// the end of each day, after all bookings of that day in record order, so
// an income later the same day covers an expense earlier that day.
#include "pruefen/book_checks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "books/amounts.h"
#include "books/booking.h"
#include "journal/cash_balance.h"

namespace tavo3::pruefen {

// Turns journal amounts and dates into cents and day numbers, and runs three independent checks
// over the bookings: cash book, plausibility and amounts. Each check reads the bookings through
// pointers, changes nothing and returns its findings, which about() fills from the booking
// concerned. Amounts are compared as whole cents and dates as day numbers, so balances and day
// distances are plain integer arithmetic. RateHistory must have been filled with today's rates and
// the journal's changes before checkAmounts asks it which rate applied to a booking.
std::optional<std::int64_t> cents(const std::string& text) {
  // Empty text counts as zero, while a lone "-" or "." has no digit and gives nullopt further
  // down.
  if (text.empty()) return 0;
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) ++i;
  std::int64_t whole = 0, fraction = 0;
  int fractionDigits = 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (!point) {
        whole = whole * 10 + (c - '0');
      } else if (fractionDigits < 2) {
        fraction = fraction * 10 + (c - '0');
        ++fractionDigits;
      }
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  // Fills up a short fraction, so "1.5" becomes 1 * 100 + 50 = 150, not 105.
  for (; fractionDigits < 2; ++fractionDigits)
    fraction *= 10;
  const std::int64_t v = whole * 100 + fraction;
  return negative ? -v : v;
}

std::string euro(std::int64_t c) {
  const bool negative = c < 0;
  std::uint64_t a = negative ? static_cast<std::uint64_t>(-c) : static_cast<std::uint64_t>(c);
  std::string whole = std::to_string(a / 100);
  // Sets the dots from the right, so an insertion never shifts a position still to come: for
  // "1234567" i is 4, then 1, giving "1.234.567". Three digits or fewer start at i <= 0 and get no
  // dot.
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
    whole.insert(static_cast<std::size_t>(i), 1, '.');
  char fraction[4];
  std::snprintf(fraction, sizeof fraction, "%02u", static_cast<unsigned>(a % 100));
  return (negative ? "-" : "") + whole + "," + fraction;
}

std::optional<Date> isoDate(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  // Drops the hyphens to get the eight characters parseStored reads. The array has no terminating
  // zero, so its length has to be passed along.
  const char stored[8] = {date[0], date[1], date[2], date[3], date[5], date[6], date[8], date[9]};
  auto d = Date::parseStored(std::string_view(stored, sizeof stored));
  // A stored date can parse and still be empty; for the callers that is no date either.
  if (!d || d->empty()) return std::nullopt;
  return d;
}

namespace {

// Does not check the length: the caller must know that from + n lies within s. dayNumber makes
// sure of it by asking for ten characters first.
bool digitsAt(std::string_view s, std::size_t from, std::size_t n) {
  for (std::size_t i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

int digitsValue(std::string_view s, std::size_t from, std::size_t n) {
  int v = 0;
  for (std::size_t i = from; i < from + n; ++i)
    v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

// Counts days from 1970-01-01, so the difference of two results is the distance in days across
// months and leap years: 2024-03-01 less 2024-02-28 is 2.
std::optional<long> dayNumber(std::string_view date) {
  if (date.size() != 10) return std::nullopt;
  int y = 0;
  unsigned m = 0, d = 0;
  if (date[4] == '-' && date[7] == '-' && digitsAt(date, 0, 4) && digitsAt(date, 5, 2) &&
      digitsAt(date, 8, 2)) {
    // The written form, read without the scanner (a million times per check).
    y = digitsValue(date, 0, 4);
    m = static_cast<unsigned>(digitsValue(date, 5, 2));
    d = static_cast<unsigned>(digitsValue(date, 8, 2));
  } else {
    char tail = 0;
    // sscanf needs a terminated string, which a view does not promise. This path still accepts ten
    // characters such as "2024- 3- 1", since %2u skips blanks.
    const std::string text(date);
    if (std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3) return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m),
                                        std::chrono::day(d)};
  // Digits alone make no date: 2023-02-29 gets this far and is refused here.
  if (!ymd.ok()) return std::nullopt;
  return static_cast<long>(std::chrono::sys_days(ymd).time_since_epoch().count());
}

namespace {

std::string germanDate(std::string_view iso) {
  // Text of another length goes back unchanged, so an empty date stays empty and substr never
  // starts past the end.
  if (iso.size() != 10) return std::string(iso);
  return std::string(iso.substr(8, 2)) + "." + std::string(iso.substr(5, 2)) + "." +
         std::string(iso.substr(0, 4));
}

// The booking's date as the journal states it: YYYY-MM-DD or empty.
std::string dateText(const CheckedBooking& b) {
  return journal::storedText(*b.booking, BookingField::Date);
}

// The booking's day as dayNumber() counts it; nullopt for no date.
std::optional<long> dayOf(const CheckedBooking& b) {
  const Date d = b.booking->date;
  if (d.empty()) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(d.year()),
                                        std::chrono::month(static_cast<unsigned>(d.month())),
                                        std::chrono::day(static_cast<unsigned>(d.day()))};
  return static_cast<long>(std::chrono::sys_days(ymd).time_since_epoch().count());
}

// Leaves line and file unset, because the finding concerns a record of the table and not a line of
// the journal.
Finding about(const char* area, const CheckedBooking& b, std::string message) {
  Finding f;
  f.area = area;
  f.satz = b.recno;
  f.datum = dateText(b);
  f.text = journal::storedText(*b.booking, BookingField::Text);
  f.message = std::move(message);
  return f;
}

// A source of one digit; 0 for any other value.
int source(const CheckedBooking& b) {
  const int q = b.booking->source;
  return q >= 0 && q <= 9 ? q : 0;
}

}  // namespace

// Works in two passes. The first takes each register by itself and reports a day once, however
// many bookings it has; the second goes through the bookings in record order and compares the
// booking date with the day of recording. A booking without a date takes part in neither.
std::vector<Finding> checkCashBook(const std::vector<CheckedBooking>& bookings,
                                   const CashOptions& options) {
  std::vector<Finding> out;
  for (int reg = kCashRegisters.first; reg <= kCashRegisters.last; ++reg) {
    // In date order by the day's number, read once per booking; stable, so
    // a day's bookings keep their record order.
    std::vector<std::pair<long, const CheckedBooking*>> cash;
    for (const CheckedBooking& b : bookings)
      if (source(b) == reg)
        if (const auto day = dayOf(b)) cash.emplace_back(*day, &b);
    std::stable_sort(cash.begin(), cash.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The balance as the program computes it, with the opening balance at
    // the end of its day.
    CashBalances balances;
    for (const auto& [day, b] : cash)
      if (!b->booking->date.empty()) balances.add(reg, b->booking->date, b->booking->gross);
    const std::size_t slot = static_cast<std::size_t>(reg - kCashRegisters.first);
    // Text that is no date counts as no opening date, the same as an empty one.
    const auto openingDay = isoDate(options.openingDates[slot]);
    if (openingDay)
      balances.setOpening(reg, OpeningBalance{options.openingCents[slot], *openingDay});
    // An opening balance with a date is already inside endOfDay through setOpening. Only an
    // undated one is added here, to every day alike; adding both would count it twice.
    const std::int64_t extra = openingDay ? 0 : options.openingCents[slot];
    for (std::size_t i = 0; i < cash.size(); ++i) {
      const CheckedBooking& b = *cash[i].second;
      // With days 10, 10, 11 the entries at 1 and 2 are last of their day. The test for the end
      // comes first, so cash[i + 1] is never read past it.
      const bool lastOfDay = i + 1 == cash.size() || cash[i + 1].first != cash[i].first;
      if (!lastOfDay) continue;
      const Date d = b.booking->date;
      const std::int64_t balance = !d.empty() ? balances.endOfDay(reg, d) + extra : 0;
      if (balance < 0)
        out.push_back(about("Kassenbuch", b,
                            "Kasse " + std::to_string(reg) + " steht am Ende des " +
                                germanDate(dateText(b)) + " bei " + euro(balance) +
                                " EUR, unter null"));
    }
  }
  for (const CheckedBooking& b : bookings) {
    // Too short to hold a date means the time of recording is unknown, and there is nothing to
    // compare.
    if (b.recordedAt.size() < 10) continue;
    const int src = source(b);
    if (!kSources.contains(src)) continue;
    const bool cash = kCashRegisters.contains(src);
    const int grace = cash ? options.graceDaysCash : options.graceDaysAccount;
    const auto booked = dayOf(b);
    const auto recorded = dayNumber(b.recordedAt.substr(0, 10));
    if (!booked || !recorded) continue;
    // The grace period includes its last day: with a grace of 1, a booking of day 100 may be
    // recorded on day 101, and day 102 is reported.
    if (*recorded - *booked > grace)
      out.push_back(about("Kassenbuch", b,
                          "erst am " + germanDate(b.recordedAt.substr(0, 10)) + " erfasst, " +
                              std::to_string(*recorded - *booked) +
                              " Tage nach dem Buchungsdatum (Frist " + std::to_string(grace) +
                              (grace == 1 ? " Tag" : " Tage") +
                              (cash ? " für Kassen)" : " für Konten)")));
    if (*booked > *recorded)
      out.push_back(about(
          "Kassenbuch", b,
          "Buchungsdatum liegt nach dem Erfassungstag " + germanDate(b.recordedAt.substr(0, 10))));
  }
  return out;
}

// Only a text that is exactly "INTERN" is a movement to be paired; one that isInternalTransferText
// merely accepts is reported and left out of the pairing. Missing counterparts are known only
// after all bookings are read, so they follow the other findings.
std::vector<Finding> checkPlausibility(const std::vector<CheckedBooking>& bookings,
                                       int pairingDays) {
  std::vector<Finding> out;
  std::vector<const CheckedBooking*> internal;
  for (const CheckedBooking& b : bookings) {
    const std::string& text = b.booking->text;
    if (text == "INTERN") {
      internal.push_back(&b);
      if (b.booking->vat != 0)
        out.push_back(about("Plausibilität", b,
                            "interne Umbuchung mit MWST " + euro(b.booking->vat) +
                                " EUR; eine interne Bewegung ist kein Umsatz"));
    } else if (isInternalTransferText(text)) {
      out.push_back(about("Plausibilität", b,
                          "der Text beginnt mit \"INTERN\" und zählt deshalb in den Berichten als "
                          "interne Umbuchung, ist aber keine"));
    }
  }
  // Each movement pairs with one counterpart: opposite amount, another
  // source, within the pairing days (cash reaches the bank a few days
  // later). Candidates share the amount's size; the nearest day wins.
  struct Movement {
    long day;
    std::int64_t amount;
    std::size_t index;
  };
  std::map<std::int64_t, std::vector<Movement>> groups;
  for (std::size_t i = 0; i < internal.size(); ++i) {
    const std::int64_t a = internal[i]->booking->gross;
    const auto day = dayOf(*internal[i]);
    // Keyed by size, so +50.00 and -50.00 land in the same group. Movements without a date share
    // day 0 and can therefore pair with one another.
    groups[a < 0 ? -a : a].push_back({day.value_or(0), a, i});
  }
  // Indexed by the position in internal, not in the group, because each group is sorted below.
  std::vector<bool> paired(internal.size(), false);
  for (auto& [size, members] : groups) {
    std::stable_sort(members.begin(), members.end(),
                     [](const Movement& a, const Movement& b) { return a.day < b.day; });
    // Looks forward only, as earlier members have had their turn. With +100 on day 1 and -100 on
    // days 3 and 4 at another source, day 1 takes day 3 and day 4 stays unpaired. A zero amount is
    // skipped and so remains unpaired too.
    for (std::size_t x = 0; x < members.size(); ++x) {
      const Movement& m = members[x];
      if (paired[m.index] || m.amount == 0) continue;
      std::size_t best = members.size();
      // The group is in day order, so the search can stop at the first member too far away, and
      // the first match is the nearest.
      for (std::size_t y = x + 1; y < members.size() && members[y].day - m.day <= pairingDays;
           ++y) {
        const Movement& c = members[y];
        if (!paired[c.index] && c.amount == -m.amount &&
            internal[c.index]->booking->source != internal[m.index]->booking->source) {
          best = y;
          break;
        }
      }
      if (best < members.size()) paired[m.index] = paired[members[best].index] = true;
    }
  }
  for (std::size_t i = 0; i < internal.size(); ++i)
    if (!paired[i])
      out.push_back(about("Plausibilität", *internal[i],
                          "interne Umbuchung ohne Gegenbuchung (gleicher Betrag mit anderem "
                          "Vorzeichen, bei einer anderen Kasse oder einem anderen Konto, "
                          "innerhalb von " +
                              std::to_string(pairingDays) + " Tagen)"));
  return out;
}

void RateHistory::today(int selector, double rate) {
  if (selector >= 1 && selector <= kRateCount)
    today_[static_cast<std::size_t>(selector - 1)] = rate;
}

// Must be called in rising order of nr: at() takes the last fitting change in the list and treats
// the front one as the earliest.
void RateHistory::change(std::uint64_t nr, int selector, std::optional<double> before,
                         std::optional<double> after) {
  if (selector >= 1 && selector <= kRateCount)
    changes_[static_cast<std::size_t>(selector - 1)].push_back({nr, before, after});
}

// With 19 to 16 at entry 50 and 16 to 19 at entry 90, entry 40 gets 19 from the front change's
// before, entry 60 gets 16 and entry 95 gets 19. Today's rate counts only when no change is known,
// since it says nothing about the time before one.
std::optional<double> RateHistory::at(int selector, std::uint64_t nr) const {
  if (selector < 1 || selector > kRateCount) return std::nullopt;
  const auto& changes = changes_[static_cast<std::size_t>(selector - 1)];
  // The last change before the entry holds; before the first one, what that
  // one changed.
  const Change* last = nullptr;
  for (const Change& c : changes)
    if (c.nr < nr) last = &c;
  if (last) return last->after;
  if (!changes.empty()) return changes.front().before;
  return today_[static_cast<std::size_t>(selector - 1)];
}

std::vector<double> RateHistory::candidates(int selector) const {
  // Values may appear twice; the caller stops at the first that fits, so nothing is sorted out.
  std::vector<double> out{19.0, 16.0, 7.0, 5.0, 0.0};
  if (selector < 1 || selector > kRateCount) return out;
  const std::size_t slot = static_cast<std::size_t>(selector - 1);
  if (today_[slot]) out.push_back(*today_[slot]);
  for (const Change& c : changes_[slot])
    for (const auto& v : {c.before, c.after})
      if (v) out.push_back(*v);
  return out;
}

namespace {

// Whether the program gives exactly these amounts for `gross` at `rate`:
// computed from the amount as stored, or from its size with the expense
// folder's sign rule after.
bool computedAt(std::int64_t gross, std::int64_t net, std::int64_t vat, double rate) {
  const Number r(rate, 4, 1);
  for (const bool mirrored : {false, true}) {
    // From zero upwards there is only the direct way. For -119.00 the second round computes 119.00
    // and turns the signs of net and VAT back before comparing.
    if (mirrored && gross >= 0) break;
    const std::int64_t sign = mirrored ? -1 : 1;
    const auto a = plannedAmounts(static_cast<double>(sign * gross) / 100.0, &r, 0, false);
    // Rounds back to whole cents, since a double may hold 18.999999 for 19.00 and a plain cast
    // would lose a cent.
    if (a && sign * std::llround(a->net * 100.0) == net &&
        sign * std::llround(a->vat * 100.0) == vat)
      return true;
  }
  return false;
}

std::string percent(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", rate);
  std::string s = text;
  // Cuts a zero decimal, so 19.0 reads "19 %" while 10.7 reads "10,7 %".
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  for (char& c : s)
    if (c == '.') c = ',';
  return s + " %";
}

// Gives at most one finding per booking. The sum comes first and applies even without a rate;
// after that the VAT is judged by the most certain rate available.
std::optional<Finding> amountsOf(const CheckedBooking& b, const RateHistory& rates) {
  const std::optional<std::int64_t> gross = b.booking->gross, net = b.booking->net,
                                    vat = b.booking->vat;
  // Written out only for a finding: most bookings have none.
  const auto amounts = [&] {
    return "BRUTTO " + euro(*gross) + ", NETTO " + euro(*net) + ", BMWST " + euro(*vat);
  };
  if (*gross != *net + *vat)
    return about("Beträge", b, amounts() + ": BRUTTO ist nicht NETTO + BMWST");
  const int selector = selectorOf(b.booking->rateSelector);
  if (selector == 0) return std::nullopt;  // no rate chosen: the net amount was kept
  if (b.computedBy != 0) {
    // A known rate decides alone: if it does not give the amounts, no other is tried. Only when
    // at() has no answer does the booking go on to the candidates.
    if (const auto rate = rates.at(selector, b.computedBy)) {
      if (computedAt(*gross, *net, *vat, *rate)) return std::nullopt;
      return about("Beträge", b,
                   amounts() + ": BMWST ist nicht die Umsatzsteuer von BRUTTO zu " +
                       percent(*rate) + ", dem Steuersatz MWST " + std::to_string(selector) +
                       " zur Zeit der Buchung (Eintrag Nr. " + std::to_string(b.computedBy) + ")");
    }
  }
  for (const double rate : rates.candidates(selector))
    if (computedAt(*gross, *net, *vat, rate)) return std::nullopt;
  // A rate of its own, such as 10,7 %: the one the amounts name, if the
  // rate field holds it.
  if (*net != 0) {
    // Works the rate out to one decimal: VAT 1070 on net 10000 gives 107, then 10.7. That is only
    // a guess from rounded cents, so computedAt must still reproduce both amounts with it.
    const double named =
        std::round(static_cast<double>(*vat) * 1000.0 / static_cast<double>(*net)) / 10.0;
    if (named >= 0 && named <= 99.9 && computedAt(*gross, *net, *vat, named)) return std::nullopt;
  }
  return about("Beträge", b,
               amounts() + ": BMWST ist zu keinem Steuersatz die Umsatzsteuer von BRUTTO");
}

}  // namespace

std::vector<Finding> checkAmounts(const std::vector<CheckedBooking>& bookings,
                                  const RateHistory& rates) {
  // Each booking stands alone: ranges of them on several cores, the
  // findings joined in record order.
  const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  // The + 1 makes the ranges cover everything despite the integer division: 10 bookings on 4
  // threads give per = 3 and ranges of 3, 3, 3 and 1. A range starting past n is empty.
  const std::size_t n = bookings.size(), per = n / threads + 1;
  // Sized before any thread starts, and each range writes only to its own part, so no lock is
  // needed.
  std::vector<std::vector<Finding>> parts(threads);
  const auto range = [&](std::size_t t) {
    for (std::size_t i = t * per; i < std::min(n, (t + 1) * per); ++i)
      if (auto f = amountsOf(bookings[i], rates)) parts[t].push_back(std::move(*f));
  };
  {
    // The block matters: leaving it destroys the jthreads, which joins them, so every part is
    // finished before it is read below.
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t)
      pool.emplace_back(range, t);
    // The calling thread takes the first range itself, so with one thread no other is started.
    range(0);
  }
  std::vector<Finding> out;
  for (auto& part : parts)
    for (Finding& f : part)
      out.push_back(std::move(f));
  return out;
}

}  // namespace tavo3::pruefen
