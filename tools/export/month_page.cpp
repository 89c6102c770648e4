// The page is written into one string; charts are drawn per day and per
// week, never per booking, so a year stays small whatever the books hold.
// Colours differ in lightness and lines in dash pattern, so a grey-scale
// print tells them apart.
#include "month_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text.h"

namespace tavo3::exporter {

namespace {

// Turns the finished figures of a period, the VAT return values and the journal footer into one
// German HTML page with inline SVG charts and inline styles. monthPage() drives it: the head and
// style sheet, then the balance chart, the table of sources, a week chart per source, the VAT
// section and the footer. The helpers append to the same string, so the order of the calls is the
// order on the page. Both charts get a round step from niceStep(), widen their range to multiples
// of it and map cents to y with a local lambda. Nothing is kept between calls and the figures are
// only read.
const char* kMonthNames[] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                             "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};

// Per source: stroke colour and dash pattern, dark to light.
struct LineStyle {
  const char* colour;
  // SVG dash lengths; an empty string means a solid line, and the stroke-dasharray attribute is
  // then left out.
  const char* dash;
};
// Indexed by source - 1, so a source must lie in 1..kMonthSources. Sources 1 and 7 are both solid
// and differ by lightness alone. The chart and its legend read the same entry, which keeps them in
// step.
constexpr LineStyle kStyles[kMonthSources] = {
    {"#000000", ""},    {"#1f5fa8", "7 3"}, {"#7a3b00", "2 2"}, {"#4d4d4d", "10 3 2 3"},
    {"#2e7d32", "4 4"}, {"#6a1b9a", "1 3"}, {"#8c8c8c", ""},    {"#00838f", "12 4"},
};

// Escapes text for element content and for attributes in double quotes. The apostrophe is not
// replaced, so an attribute in single quotes must not take this text. Working byte by byte leaves
// UTF-8 intact, because the four characters never occur inside a multi-byte sequence.
std::string esc(const std::string& s) {
  std::string o;
  o.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        o += "&amp;";
        break;
      case '<':
        o += "&lt;";
        break;
      case '>':
        o += "&gt;";
        break;
      case '"':
        o += "&quot;";
        break;
      default:
        o += c;
    }
  }
  return o;
}

// Falls back to a numbered name when none is set; accounts count from 1 again, so source 4 becomes
// "Konto 1" and source 8 "Konto 5". The result is raw text: callers pass it through esc().
std::string sourceName(const SourceFigures& s) {
  if (!s.name.empty()) return s.name;
  return std::string(s.cashRegister() ? "Kasse " : "Konto ") +
         std::to_string(s.cashRegister() ? s.source : s.source - 3);
}

// One decimal is a tenth of a viewBox unit, fine enough for drawing, and it keeps the coordinate
// lists of long periods short.
std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

std::string shortDate(Date d) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d.%02d.", d.day(), d.month());
  return b;
}

std::string longDate(Date d) {
  std::string s;
  appendDate(s, d);
  return s;
}

// Money in a cell; negative amounts are marked for the eye and the print.
std::string moneyCell(std::int64_t cents, bool markNegative = false) {
  // Marking is off by default because expenses are kept negative and a whole column would turn
  // bold; balances and count differences ask for it.
  return std::string("<td class=\"n") + (markNegative && cents < 0 ? " neg" : "") + "\">" +
         germanCents(cents) + "</td>";
}

// A step of 1, 2 or 5 times a power of ten that cuts [lo, hi] into about n parts.
std::int64_t niceStep(std::int64_t span, int n) {
  // An empty span still gets a step of 100 cents, since the logarithm below needs a positive
  // number and the callers divide by the step.
  if (span <= 0) return 100;
  const double raw = static_cast<double>(span) / n;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  // Takes the first round value that is not below the raw step. A span of 123456 cents in 6 parts
  // gives raw 20576 and p 10000; 10000 and 20000 are too small, so the step is 50000. The lower
  // limit of 1 matters for tiny spans: a span of 1 cent would round to 0, and the callers' grid
  // loops would never end.
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return std::max<std::int64_t>(1, std::llround(m * p));
  // Reached only if floating point rounding leaves even 10 * p below raw.
  return std::llround(10 * p);
}

// Axis labels without cents when the step allows it.
std::string axisMoney(std::int64_t cents, std::int64_t step) {
  // The step decides, not the value, so one axis has one form of label. The division loses
  // nothing, because the charts start their grid at a multiple of the step.
  if (step % 100 == 0) return germanEuros(cents / 100);
  return germanCents(cents);
}

// Measures of the balance chart in viewBox units, shared with dayAxis() so that labels and points
// line up; weekChart() has its own.
constexpr double kW = 1000, kLeft = 78, kRight = 12, kTop = 14;

// Labels thin out with length: up to 31 days each day number, up to 100 days the 1st, 8th, 15th
// and 22nd, beyond that the month name at each 1st.
void dayAxis(std::string& o, const Period& p, double plotW, double bottom) {
  const long days = p.days();
  const double w = plotW / static_cast<double>(days);
  for (long i = 0; i < days; ++i) {
    const Date d = Date::fromJulian(p.first.julian() + i);
    // The middle of the day's slot. balanceChart() uses the same formula for its points, so a
    // change here must be made there too. With 31 days a slot is 910 / 31 = 29.4 wide and the
    // first day sits at 92.7.
    const double x = kLeft + (static_cast<double>(i) + 0.5) * w;
    std::string label;
    if (days <= 31) {
      label = std::to_string(d.day());
    } else if (days <= 100) {
      // A 29th would stand at most three days before the next 1st, and the two labels would run
      // into each other.
      if (d.day() == 1 || d.day() == 8 || d.day() == 15 || d.day() == 22) label = shortDate(d);
    } else if (d.day() == 1) {
      label = kMonthNames[d.month() - 1];
      // The year is added only where it changes within the period; a period starting on 1 January
      // begins with a plain "Jan".
      if (d.month() == 1 && i > 0) label += " " + std::to_string(d.year());
    }
    // The month line runs along the left edge of the slot, between the last day of one month and
    // the first of the next. For the first day it would fall on the edge of the plot and is left
    // out.
    if (d.day() == 1 && i > 0)
      o += "<line class=\"grid\" x1=\"" + num(x - w / 2) + "\" y1=\"" + num(kTop) + "\" x2=\"" +
           num(x - w / 2) + "\" y2=\"" + num(bottom) + "\"/>";
    if (!label.empty())
      o += "<text class=\"ax\" x=\"" + num(x) + "\" y=\"" + num(bottom + 14) +
           "\" text-anchor=\"middle\">" + label + "</text>";
  }
}

void balanceChart(std::string& o, const MonthFigures& f) {
  const double h = 330, bottom = h - 28, plotW = kW - kLeft - kRight;
  // Starting both at 0 keeps the zero line inside the range, even when all balances lie on one
  // side of it.
  std::int64_t lo = 0, hi = 0;
  for (const auto& s : f.sources)
    for (std::int64_t v : s.endOfDay) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  const std::int64_t step = niceStep(hi - lo, 6);
  // Rounds outwards with floor and ceil; integer division would cut a negative low towards 0 and
  // push points out of the plot. Balances from -12345 to 98765 give a step of 20000 and a range of
  // -20000 to 100000.
  lo = static_cast<std::int64_t>(std::floor(static_cast<double>(lo) / step)) * step;
  hi = static_cast<std::int64_t>(std::ceil(static_cast<double>(hi) / step)) * step;
  // Happens when every balance is 0: without a range the scale below would divide by zero.
  if (hi == lo) hi = lo + step;
  const double perCent = (bottom - kTop) / static_cast<double>(hi - lo);
  // SVG's y grows downwards, hence the subtraction from the bottom. With the range -20000 to
  // 100000 a cent is 288 / 120000 = 0.0024 units, and zero lies at 302 - 48 = 254.
  auto y = [&](std::int64_t v) { return bottom - static_cast<double>(v - lo) * perCent; };
  const long days = f.period.days();
  const double w = plotW / static_cast<double>(days);

  // The data attributes give both ends of the scale in cents and in y, so a drawn height can be
  // turned back into money; they must come from the same values the y lambda uses.
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" id=\"bestaende\" viewBox=\"0 0 " +
       num(kW) + " " + num(h) + "\" role=\"img\" aria-labelledby=\"bestaende-titel\"" +
       " data-unten-cent=\"" + std::to_string(lo) + "\" data-oben-cent=\"" + std::to_string(hi) +
       "\" data-unten-y=\"" + num(bottom) + "\" data-oben-y=\"" + num(kTop) + "\">";
  o += "<title id=\"bestaende-titel\">Bestand am Ende jedes Tages je Kasse und Konto</title>";
  // Below zero: a hatched band, so it shows without colour too.
  o += "<defs><pattern id=\"unter-null\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
       "patternTransform=\"rotate(45)\"><line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" "
       "stroke=\"#c62828\" stroke-width=\"1.2\" stroke-opacity=\"0.35\"/></pattern></defs>";
  if (lo < 0)
    o += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(y(0)) + "\" width=\"" + num(plotW) +
         "\" height=\"" + num(bottom - y(0)) + "\" fill=\"url(#unter-null)\"/>";
  // Because lo is a multiple of the step and the range includes 0, v meets 0 exactly and the zero
  // line gets its own class.
  for (std::int64_t v = lo; v <= hi; v += step) {
    o += "<line class=\"" + std::string(v == 0 ? "zero" : "grid") + "\" x1=\"" + num(kLeft) +
         "\" y1=\"" + num(y(v)) + "\" x2=\"" + num(kW - kRight) + "\" y2=\"" + num(y(v)) + "\"/>";
    o += "<text class=\"ax\" x=\"" + num(kLeft - 6) + "\" y=\"" + num(y(v) + 4) +
         "\" text-anchor=\"end\">" + axisMoney(v, step) + "</text>";
  }
  dayAxis(o, f.period, plotW, bottom);
  for (const auto& s : f.sources) {
    const LineStyle& st = kStyles[s.source - 1];
    std::string points, cents;
    for (long i = 0; i < days; ++i) {
      // Read without a bounds check: endOfDay must hold a value for each day of the period.
      const std::int64_t v = s.endOfDay[static_cast<std::size_t>(i)];
      if (i) {
        points += ' ';
        cents += ' ';
      }
      points += num(kLeft + (static_cast<double>(i) + 0.5) * w) + "," + num(y(v));
      // Exact cents beside the rounded coordinates, in the same order and number.
      cents += std::to_string(v);
    }
    o += "<polyline class=\"bestand\" data-quelle=\"" + std::to_string(s.source) +
         "\" data-cent=\"" + cents + "\" fill=\"none\" stroke=\"" + st.colour +
         "\" stroke-width=\"2\"" +
         (*st.dash ? std::string(" stroke-dasharray=\"") + st.dash + "\"" : std::string()) +
         " points=\"" + points + "\"><title>" + esc(sourceName(s)) + "</title></polyline>";
    // Days below zero: a cross on the point.
    for (long i = 0; i < days; ++i) {
      // A second pass after the polyline, since SVG paints in document order and the crosses have
      // to lie on top of the line.
      const std::int64_t v = s.endOfDay[static_cast<std::size_t>(i)];
      if (v >= 0) continue;
      const double cx = kLeft + (static_cast<double>(i) + 0.5) * w, cy = y(v);
      o += "<path class=\"minus\" d=\"M" + num(cx - 4) + " " + num(cy - 4) + "l8 8m0 -8l-8 8\"/>";
    }
  }
  o += "</svg>\n";
  // The legend as HTML: readable, and it wraps on a narrow page.
  o += "<p class=\"legende\">";
  // Repeats colour and dash from kStyles in a small sample line; the class names of the style
  // sheet do not carry them.
  for (const auto& s : f.sources) {
    const LineStyle& st = kStyles[s.source - 1];
    o += "<span><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"34\" height=\"10\" "
         "viewBox=\"0 0 34 10\" aria-hidden=\"true\"><line x1=\"0\" y1=\"5\" x2=\"34\" y2=\"5\" "
         "stroke=\"" +
         std::string(st.colour) + "\" stroke-width=\"2.5\"" +
         (*st.dash ? std::string(" stroke-dasharray=\"") + st.dash + "\"" : std::string()) +
         "/></svg> " + esc(sourceName(s)) + "</span>";
  }
  o += "<span><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"10\" viewBox=\"0 0 "
       "12 10\" aria-hidden=\"true\"><path class=\"minus\" d=\"M2 1l8 8m0 -8l-8 8\"/></svg> Tag "
       "unter null</span></p>\n";
}

// The top of the scale comes from income alone and the bottom from expenses alone, so it relies on
// weekly income being 0 or more and weekly expenses 0 or less. Both lists need one value per entry
// of f.weeks.
void weekChart(std::string& o, const MonthFigures& f, const SourceFigures& s) {
  const double w = 480, h = 170, left = 62, right = 6, top = 10, bottom = h - 22;
  std::int64_t hi = 0, lo = 0;
  for (std::size_t i = 0; i < f.weeks.size(); ++i) {
    hi = std::max(hi, s.weekIncome[i]);
    lo = std::min(lo, s.weekExpenses[i]);
  }
  const std::int64_t step = niceStep(hi - lo, 4);
  hi = static_cast<std::int64_t>(std::ceil(static_cast<double>(hi) / step)) * step;
  lo = static_cast<std::int64_t>(std::floor(static_cast<double>(lo) / step)) * step;
  if (hi == lo) hi = lo + step;
  const double perCent = (bottom - top) / static_cast<double>(hi - lo);
  auto y = [&](std::int64_t v) { return bottom - static_cast<double>(v - lo) * perCent; };
  const double slot = (w - left - right) / static_cast<double>(f.weeks.size());
  // A bar fills 70 % of its slot: with 5 weeks 57.7 of 82.4 units. The minimum of 1 takes effect
  // past 288 weeks and keeps bars visible.
  const double bar = std::max(1.0, slot * 0.7);
  // Only the caption changes for a source without turnover; its empty grid is still drawn.
  const bool none = std::all_of(s.weekIncome.begin(), s.weekIncome.end(),
                                [](std::int64_t v) { return v == 0; }) &&
                    std::all_of(s.weekExpenses.begin(), s.weekExpenses.end(),
                                [](std::int64_t v) { return v == 0; });
  o += "<figure class=\"woche\"><figcaption>" + esc(sourceName(s)) +
       (none ? " <small>(keine Einnahmen oder Ausgaben)</small>" : "") + "</figcaption>";
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " + num(w) + " " +
       num(h) + "\" role=\"img\" data-quelle=\"" + std::to_string(s.source) + "\"><title>" +
       esc(sourceName(s)) + ": Einnahmen und Ausgaben je Woche</title>";
  for (std::int64_t v = lo; v <= hi; v += step) {
    o += "<line class=\"" + std::string(v == 0 ? "zero" : "grid") + "\" x1=\"" + num(left) +
         "\" y1=\"" + num(y(v)) + "\" x2=\"" + num(w - right) + "\" y2=\"" + num(y(v)) + "\"/>";
    o += "<text class=\"ax\" x=\"" + num(left - 4) + "\" y=\"" + num(y(v) + 4) +
         "\" text-anchor=\"end\">" + axisMoney(v, step) + "</text>";
  }
  // Keeps the week numbers apart: 14 weeks show 14 labels, 27 weeks also 14 with every second one,
  // and 53 weeks again 14 with every fourth.
  const std::size_t labelEvery = f.weeks.size() <= 14 ? 1 : (f.weeks.size() <= 27 ? 2 : 4);
  for (std::size_t i = 0; i < f.weeks.size(); ++i) {
    const double x = left + static_cast<double>(i) * slot + (slot - bar) / 2;
    const std::int64_t in = s.weekIncome[i], out = s.weekExpenses[i];
    const std::string tip = "KW " + std::to_string(f.weeks[i].number) + " (" +
                            shortDate(f.weeks[i].first) + "–" + shortDate(f.weeks[i].last) + ")";
    // Income rises from the zero line, so the bar starts at y(in) and ends at y(0); expenses below
    // start at y(0) and hang down. For 90000 and -40000 cents the range is -50000 to 100000, zero
    // lies at 102, and the bars are 82.8 and 36.8 high. Weeks at 0 get no element at all.
    if (in != 0)
      o += "<rect class=\"ein\" x=\"" + num(x) + "\" y=\"" + num(y(in)) + "\" width=\"" + num(bar) +
           "\" height=\"" + num(y(0) - y(in)) + "\" data-cent=\"" + std::to_string(in) +
           "\"><title>" + tip + " Einnahmen " + germanCents(in) + "</title></rect>";
    if (out != 0)
      o += "<rect class=\"aus\" x=\"" + num(x) + "\" y=\"" + num(y(0)) + "\" width=\"" + num(bar) +
           "\" height=\"" + num(y(out) - y(0)) + "\" data-cent=\"" + std::to_string(out) +
           "\"><title>" + tip + " Ausgaben " + germanCents(out) + "</title></rect>";
    if (i % labelEvery == 0)
      o += "<text class=\"ax\" x=\"" + num(x + bar / 2) + "\" y=\"" + num(bottom + 14) +
           "\" text-anchor=\"middle\">" + std::to_string(f.weeks[i].number) + "</text>";
  }
  o += "</svg></figure>\n";
}

void sourceTable(std::string& o, const MonthFigures& f) {
  o += "<table class=\"quellen\"><thead><tr><th>Kasse / Konto</th><th>Anfangsbestand</th>"
       "<th>Einnahmen</th><th>Ausgaben</th><th>interne Bewegungen</th><th>Endbestand</th>"
       "<th>Buchungen</th><th>Tage unter null</th><th>Zählungen</th></tr></thead><tbody>\n";
  for (const auto& s : f.sources) {
    // The same test as for the crosses in the balance chart, so the number matches the crosses
    // drawn for this source.
    const auto below =
        std::count_if(s.endOfDay.begin(), s.endOfDay.end(), [](std::int64_t v) { return v < 0; });
    // The heading cell stays open here, because a set opening balance is added to it before it is
    // closed.
    o += "<tr data-quelle=\"" + std::to_string(s.source) + "\"><th>" + esc(sourceName(s));
    if (s.openingSet)
      o += "<br><small>Anfangsbestand " + germanCents(s.openingSet->cents) + " am " +
           longDate(s.openingSet->date) + "</small>";
    // Both directions of internal movements go into one sum, so that a row adds up as the note
    // under the tables says.
    o += "</th>" + moneyCell(s.opening, true) + moneyCell(s.income) + moneyCell(s.expenses) +
         moneyCell(s.internalIn + s.internalOut) + moneyCell(s.closing, true) + "<td class=\"n\">" +
         std::to_string(s.bookings) + "</td><td class=\"n" + (below ? " neg" : "") + "\">" +
         std::to_string(below) + "</td><td class=\"n\">";
    // A dash means that counting does not apply to accounts; "keine" means a register that was not
    // counted in the period.
    if (!s.cashRegister()) {
      o += "–";
    } else if (s.counts.empty()) {
      o += "keine";
    } else {
      // Signed differences cancel out: a surplus of 500 and a shortage of 500 cents sum to 0. The
      // table below shows them one by one.
      std::int64_t differences = 0;
      for (const Count& c : s.counts)
        differences += c.difference;
      o += std::to_string(s.counts.size()) + ", Differenz " + germanCents(differences);
    }
    o += "</td></tr>\n";
  }
  o += "</tbody></table>\n";
  bool anyCount = false;
  for (const auto& s : f.sources)
    anyCount = anyCount || !s.counts.empty();
  if (anyCount) {
    o += "<h3>Kassenzählungen</h3>\n<table class=\"zaehlungen\"><thead><tr><th>Kasse</th>"
         "<th>Zeitpunkt</th><th>Soll</th><th>Ist</th><th>Differenz</th><th>gebucht</th></tr>"
         "</thead><tbody>\n";
    // substr(11, 5) takes hours and minutes from a time stamp that begins with a ten character
    // date and a separator; it throws if the string is shorter than 11 characters. Without a
    // difference there is nothing to book, hence the dash in the last column.
    for (const auto& s : f.sources)
      for (const Count& c : s.counts)
        o += "<tr data-kasse=\"" + std::to_string(s.source) + "\"><th>" + esc(sourceName(s)) +
             "</th><td>" + longDate(c.day) + " " + esc(c.time.substr(11, 5)) + "</td>" +
             moneyCell(c.expected) + moneyCell(c.counted) + moneyCell(c.difference, true) + "<td>" +
             (c.difference == 0 ? "–"
              : c.booked        ? "ja"
                                : "nein") +
             "</td></tr>\n";
    o += "</tbody></table>\n";
  }
  o += "<p class=\"hinweis\">Anfangsbestand am Ende des Vortags (";
  // For a period from 01.03.2024 this is 29.02.2024.
  o += longDate(f.period.first.plusDays(-1));
  o += "); Endbestand = Anfangsbestand + Einnahmen + Ausgaben + interne Bewegungen. "
       "Kassen beginnen mit ihrem Anfangsbestand, sonst wie Konten bei 0 vor der ersten "
       "Buchung.</p>\n";
}

void vatSection(std::string& o, const MonthFigures& f, const Kennzahlen& k) {
  const VatFigures& v = f.vat;
  o += "<h2>Umsatzsteuer</h2>\n";
  o += "<p>Wie der Bericht „Umsatz“ (Gesamtabrechnung ohne interne Bewegungen) die Beträge je "
       "Steuersatz summiert:</p>\n";
  o += "<table class=\"mwst\"><thead><tr><th>Satz</th><th>Netto Ein</th><th>Mwst Ein</th>"
       "<th>Netto Aus</th><th>Mwst Aus</th></tr></thead><tbody>\n";
  Sums inTotal, outTotal;
  // Selectors count from 1 but the rates from 0: selector 2 has its sums at index 2 and its rate
  // at index 1.
  for (int m = 1; m <= kRateCount; ++m) {
    const Sums& in = v.incomeBySelector[static_cast<std::size_t>(m)];
    const Sums& out = v.expenseBySelector[static_cast<std::size_t>(m)];
    o += "<tr data-satz=\"" + std::to_string(m) + "\"><th>" +
         rateText(v.selectorRates[static_cast<std::size_t>(m - 1)]) + " %</th>" +
         moneyCell(in.net) + moneyCell(in.vat) + moneyCell(out.net) + moneyCell(out.vat) +
         "</tr>\n";
  }
  // Starts at 0, unlike the rows above, so that bookings without a valid selector are part of the
  // total.
  for (int m = 0; m <= 3; ++m) {
    const Sums& in = v.incomeBySelector[static_cast<std::size_t>(m)];
    const Sums& out = v.expenseBySelector[static_cast<std::size_t>(m)];
    inTotal.net += in.net;
    inTotal.vat += in.vat;
    outTotal.net += out.net;
    outTotal.vat += out.vat;
  }
  const Sums& none = v.incomeBySelector[0];
  const Sums& noneOut = v.expenseBySelector[0];
  // Asks for the number of bookings, not the amounts, so the row also appears when its bookings
  // cancel out to 0.
  if (none.count + noneOut.count > 0)
    o += "<tr><th>ohne Satz</th>" + moneyCell(none.net) + moneyCell(none.vat) +
         moneyCell(noneOut.net) + moneyCell(noneOut.vat) + "</tr>\n";
  o += "<tr class=\"summe\"><th>Gesamt</th>" + moneyCell(inTotal.net) + moneyCell(inTotal.vat) +
       moneyCell(outTotal.net) + moneyCell(outTotal.vat) + "</tr>\n</tbody></table>\n";
  if (v.rateFromAmounts > 0) {
    o += "<p class=\"hinweis\">Bei " + std::to_string(v.rateFromAmounts) +
         " Buchungen passen Netto und MwSt-Betrag nicht zum eingestellten Satz (etwa nach einer "
         "Satzänderung); die Kennzahlen nehmen den Satz, zu dem gebucht wurde:</p>\n";
    o += "<table class=\"mwst\"><thead><tr><th>gebuchter Satz</th><th>Netto Ein</th>"
         "<th>Mwst Ein</th></tr></thead><tbody>\n";
    // The map runs in ascending order, so the entry -1 for an unknown rate, if there is one, comes
    // first.
    for (const auto& [tenths, sums] : v.incomeByRate)
      o += "<tr><th>" + rateLabel(tenths) + "</th>" + moneyCell(sums.net) + moneyCell(sums.vat) +
           "</tr>\n";
    o += "</tbody></table>\n";
  }

  o += "<h2>Umsatzsteuer-Voranmeldung</h2>\n<table class=\"ustva\"><thead><tr><th>Kennzahl</th>"
       "<th>Bezeichnung</th><th>Betrag</th></tr></thead><tbody>\n";
  // An empty kz leaves the first cell blank and drops data-kz, as for the tax lines that belong to
  // the row above. Label and value go in as markup without escaping, which the label of Kennzahl
  // 35 needs for its line breaks.
  auto row = [&](const std::string& kz, const std::string& label, const std::string& value,
                 bool negative = false) {
    o += "<tr" + (kz.empty() ? std::string() : " data-kz=\"" + kz + "\"") + "><td>" + kz +
         "</td><td>" + label + "</td><td class=\"n" + (negative ? " neg" : "") + "\">" + value +
         "</td></tr>\n";
  };
  row("81", "Umsätze zu 19 %, Bemessungsgrundlage (volle Euro)", germanEuros(k.kz81));
  row("", "Steuer darauf: 19 % der vollen Euro", germanCents(k.tax81));
  row("86", "Umsätze zu 7 %, Bemessungsgrundlage (volle Euro)", germanEuros(k.kz86));
  row("", "Steuer darauf: 7 % der vollen Euro", germanCents(k.tax86));
  std::string other = "Umsätze zu anderen Steuersätzen (volle Euro)";
  for (const auto& r : k.otherRates)
    other += "<br><small>" + rateLabel(r.tenths) + ": netto " + germanCents(r.net) + ", Steuer " +
             germanCents(r.vat) + "</small>";
  row("35", other, germanEuros(k.kz35));
  row("36", "Steuer auf die Umsätze der Kennzahl 35", germanCents(k.kz36));
  if (!k.zeroBox.empty())
    row(k.zeroBox, "Umsätze zu 0 % (nach der Einstellung der Kontenzuordnung)",
        germanEuros(k.zeroBoxEuros));
  row("66", "Vorsteuer aus Rechnungen anderer Unternehmer", germanCents(k.kz66));
  // A negative result is a refund and is marked; exactly 0 counts as a payment.
  row("83", k.kz83 < 0 ? "Überschuss (Erstattung)" : "Vorauszahlung (Zahllast)",
      germanCents(k.kz83), k.kz83 < 0);
  o += "</tbody></table>\n<ul class=\"hinweis\">";
  o += "<li>Bemessungsgrundlagen in vollen Euro, die Cent abgeschnitten; die Steuer zu 19 % und "
       "7 % rechnet das Formular aus den vollen Euro, Kennzahl 83 daraus.</li>";
  // The two differ through the cut cents, among other things: 100,99 net at 19 % is booked with
  // 19,19 tax, while the form takes 19 % of 100 and gets 19,00.
  if (k.booked83 != k.kz83)
    o += "<li>Nach den gebuchten Beträgen: Umsatzsteuer " + germanCents(k.bookedTax) +
         " − Vorsteuer " + germanCents(k.kz66) + " = " + germanCents(k.booked83) +
         "; das Formular ergibt " + germanCents(k.kz83) + ".</li>";
  // Also shown at a net of 0 when a Kennzahl is set, so the reader sees where such turnover would
  // go.
  if (k.zeroNet != 0 || !k.zeroBox.empty()) {
    o += "<li>Umsätze zu 0 %: netto " + germanCents(k.zeroNet) + ". ";
    o += k.zeroBox.empty()
             ? "Sie stehen in keiner Kennzahl: welche passt (etwa 48 steuerfrei ohne "
               "Vorsteuerabzug, 41 oder 43), hängt vom Grund der Steuerfreiheit ab; ein "
               "Gutscheinverkauf ist gar kein Umsatz. Die Kontenzuordnung wählt sie mit "
               "[ustva] null_prozent."
             : "Sie stehen nach der Kontenzuordnung in Kennzahl " + k.zeroBox + ".";
    o += "</li>";
  }
  o += "<li>Interne Bewegungen (Text beginnt mit INTERN) sind kein Umsatz und nicht "
       "enthalten.</li></ul>\n";
}

// The class names here are the ones the functions above write into their elements, inside the SVG
// too, so a rename has to be made on both sides. "neu" starts a new sheet in print.
const char* kStyle = R"(<style>
:root { color-scheme: light; }
* { box-sizing: border-box; }
body { font: 15px/1.4 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color: #111;
  background: #fff; margin: 0 auto; padding: 12px 20px 24px; max-width: 1320px; }
h1 { font-size: 22px; margin: 4px 0 2px; }
h2 { font-size: 17px; margin: 18px 0 6px; border-bottom: 1px solid #999; }
h3 { font-size: 15px; margin: 10px 0 4px; }
.zeitraum { margin: 0 0 6px; color: #333; }
.leer { border: 2px solid #000; padding: 6px 10px; font-weight: bold; }
svg.chart { display: block; width: 100%; height: auto; }
svg text { font-family: inherit; fill: #222; }
.ax { font-size: 11px; }
.grid { stroke: #d0d0d0; stroke-width: 0.6; }
.zero { stroke: #000; stroke-width: 1.2; }
.minus { stroke: #c62828; stroke-width: 2; fill: none; }
.ein { fill: #1f4e79; }
.aus { fill: #f0b27a; stroke: #8a4b0f; stroke-width: 0.8; }
.legende { display: flex; flex-wrap: wrap; gap: 4px 18px; margin: 4px 0 0; font-size: 14px; }
.legende span { white-space: nowrap; }
.wochen { display: grid; grid-template-columns: repeat(auto-fill, minmax(380px, 1fr)); gap: 6px 18px; }
figure.woche { margin: 0; }
figure.woche figcaption { font-weight: bold; font-size: 14px; }
table { border-collapse: collapse; margin: 4px 0; }
th, td { padding: 3px 9px; border-bottom: 1px solid #ccc; text-align: left; vertical-align: top; }
thead th { border-bottom: 2px solid #000; font-size: 13px; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.neg { font-weight: bold; color: #b00020; }
tr.summe th, tr.summe td { border-top: 2px solid #000; font-weight: bold; }
table.ustva td:first-child { font-weight: bold; }
.hinweis { font-size: 13px; color: #333; }
.spalten { display: flex; flex-wrap: wrap; gap: 0 40px; }
footer { margin-top: 18px; border-top: 1px solid #000; padding-top: 4px; font-size: 12px; }
footer code { word-break: break-all; }
@media print {
  @page { size: A4; margin: 12mm 12mm 14mm; }
  body { font-size: 10pt; padding: 0; max-width: none; }
  h2 { break-after: avoid; }
  .wochen { grid-template-columns: 1fr 1fr; }
  figure, table, svg.chart { break-inside: avoid; }
  .neu { break-before: page; }
}
</style>
)";

}  // namespace

std::string monthPage(const MonthFigures& f, const Kennzahlen& k, const PageFoot& foot) {
  std::string o;
  // An estimate that avoids repeated growth: a leap year with 8 sources reserves 65536 + 366 * 8 *
  // 40 = 182656 bytes. Longer text still fits, as the string grows on demand.
  o.reserve(64 * 1024 + static_cast<std::size_t>(f.period.days()) * f.sources.size() * 40);
  // The policy lets the browser load nothing and apply only inline styles; a script, a web font or
  // an image file added later would be blocked until it is changed.
  o += "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
       "'unsafe-inline'\">\n<title>Übersicht " +
       esc(f.period.title) + "</title>\n";
  o += kStyle;
  o += "</head>\n<body>\n<header><h1>Übersicht " + esc(f.period.title) + "</h1>\n";
  o += "<p class=\"zeitraum\">" + longDate(f.period.first) + " bis " + longDate(f.period.last) +
       " · " + std::to_string(f.bookings) + " Buchungen, davon " + std::to_string(f.internal) +
       " interne Bewegungen</p></header>\n";
  // Only a notice: the rest of the page follows all the same, since balances from before the
  // period still count.
  if (f.bookings == 0)
    o += "<p class=\"leer\" id=\"keine-buchungen\">Im Zeitraum gibt es keine Buchungen.</p>\n";

  o += "<h2>Bestand am Ende jedes Tages</h2>\n";
  if (f.sources.empty())
    o += "<p>Keine Kasse und kein Konto ist eingerichtet.</p>\n";
  else
    balanceChart(o, f);

  o += "<h2>Kassen und Konten</h2>\n";
  sourceTable(o, f);

  o += "<h2 class=\"neu\">Einnahmen und Ausgaben je Woche</h2>\n";
  o += "<p class=\"hinweis\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" "
       "height=\"12\" viewBox=\"0 0 12 12\" aria-hidden=\"true\"><rect class=\"ein\" width=\"12\" "
       "height=\"12\"/></svg> Einnahmen nach oben, <svg xmlns=\"http://www.w3.org/2000/svg\" "
       "width=\"12\" height=\"12\" viewBox=\"0 0 12 12\" aria-hidden=\"true\"><rect class=\"aus\" "
       "x=\"0.5\" y=\"0.5\" width=\"11\" height=\"11\"/></svg> Ausgaben nach unten, je "
       "Kalenderwoche (KW). Interne Bewegungen (Text beginnt mit INTERN) sind nicht enthalten";
  o += f.internal ? ": " + std::to_string(f.internal) + " Buchungen im Zeitraum." : ".";
  o += "</p>\n<div class=\"wochen\">\n";
  // The sources come in the same order as in the chart and table above.
  for (const auto& s : f.sources)
    weekChart(o, f, s);
  o += "</div>\n";

  vatSection(o, f, k);

  o += "<footer id=\"anker\">";
  // This branch closes the document itself and returns, so a change to the closing tags must be
  // made here and at the end.
  if (!foot.journal) {
    o += "Kein Journal (EAPROT.LOG fehlt): diese Übersicht ist an keinem Journaleintrag "
         "verankert, und tavo3-pruefen kann die Bücher nicht prüfen.</footer>\n</body>\n</html>\n";
    return o;
  }
  // A journal can exist without an entry to anchor to; that is a different case from no journal.
  if (foot.anchor) {
    o += "Journal: Eintrag Nr. " + std::to_string(foot.anchor->number) + " vom " +
         esc(foot.anchor->time) + ", Prüfwert <code>" + esc(foot.anchor->hash) + "</code>";
  } else {
    o += "Journal: ohne Einträge";
  }
  o += " · tavo3-pruefen: ";
  // Three outcomes: no value means the check could not run and gives the reason, 0 means it ran
  // without findings, otherwise the number is shown. The test for a missing value must come first,
  // as the others dereference it.
  if (!foot.findings)
    o += "nicht prüfbar (" + esc(foot.checkError) + ")";
  else if (*foot.findings == 0)
    o += "keine Befunde";
  else
    o += std::to_string(*foot.findings) + (*foot.findings == 1 ? " Befund" : " Befunde") +
         " – bitte tavo3-pruefen ausführen";
  o += "</footer>\n</body>\n</html>\n";
  return o;
}

}  // namespace tavo3::exporter
