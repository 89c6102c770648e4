#include "app/reports/report_writer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "app/context/app.h"
#include "app/reports/report_device.h"
#include "base/cp437.h"
#include "base/text.h"
#include "books/amounts.h"
#include "books/booking.h"

namespace tavo3 {

namespace {

// Location numbers in error lines, counted within the report writer (WIR).
constexpr int kFieldsLine = 1, kStepLine = 2, kStartLine = 3, kEndTestLine = 4, kSumsLine = 5;

// How many stops ahead the expense listing asks for a record.
constexpr std::size_t kAhead = 8;

// What tells the income pass and the expense pass apart.
struct Pass {
  bool income;
  std::string_view heading;
  int printerPageRow;  // the listing breaks the printer page after this row
  std::string_view rateNet, rateVat, totalNet, totalVat, gross;
  int grossCol, noteCol;
};

constexpr Pass kIncomePass{true,
                           "Datum       Einnahmen",
                           55,
                           "% Netto Ein: ",
                           "% Mwst Ein: ",
                           "Gesamt Netto Ein: ",
                           "Gesamt Mwst Ein: ",
                           "Gesamtumsatz:",
                           18,
                           34};
constexpr Pass kExpensePass{false,
                            "Datum       Ausgaben",
                            60,
                            "% Netto Aus: ",
                            "% Mwst Aus: ",
                            "Gesamt Netto Aus: ",
                            "Gesamt Mwst Aus: ",
                            "Gesamtausgaben:",
                            20,
                            36};

class Writer {
 public:
  Writer(App& app, ReportSums& st, Date fromDay, const std::string& headingText,
         Listing listingCode, ReportDevice deviceCode, Date toDay, Totals totalsCode)
      : app_(app),
        con_(app.con),
        table_(app.table),
        st_(st),
        from(fromDay),
        heading(headingText),
        listing(listingCode),
        device(deviceCode),
        to(toDay),
        totals(totalsCode) {}

  // false when the user gave the report up in the printer readiness wait.
  bool run() {
    con_.where().line = kFieldsLine;
    // The fields' numbers for the cheap reads of the listing loop; a field
    // the table lacks takes the undefined-name path under its own name.
    const BookingRecord record(table_);
    dateField_ = record.require(BookingField::Date);
    grossField_ = record.require(BookingField::Gross);
    netField_ = record.require(BookingField::Net);
    vatField_ = record.require(BookingField::Vat);
    selectorField_ = record.require(BookingField::RateSelector);
    textField_ = record.require(BookingField::Text);
    // Every listed booking shows one of these few rates: each is made into
    // its text once. Nothing the report waits for can change them.
    for (int k = 0; k < kRateCount; ++k)
      rateTexts_[static_cast<std::size_t>(k)] =
          formatNumberMask(app_.sys.rate(k + 1)->value(), kRateMask);
    if (device == ReportDevice::Printer) {
      if (!waitForPrinter(con_)) return false;
      con_.device().toPrinter();
    } else {
      con_.device().toScreen();
      con_.clearScreen();
    }
    return pass(kIncomePass) && pass(kExpensePass);
  }

 private:
  int row() { return reportRow(con_, device); }

  // false when the report was given up at a printer page break.
  bool pass(const Pass& p) {
    st_.netSum = st_.vatSum = st_.grossSum = ReportSum{};
    st_.netAtRate.fill(ReportSum{});
    st_.vatAtRate.fill(ReportSum{});
    if (!(p.income ? incomeListing(p) : expenseListing(p))) return false;

    // The closing block needs rows r+2 .. r+11.
    if (device == ReportDevice::Screen && row() >= 12) {
      screenBreak();
    } else if (device == ReportDevice::Printer && row() >= 45) {
      if (!printerBreak()) return false;
    }
    closingBlock(p);
    if (p.income) {
      if (device == ReportDevice::Screen) {
        screenBreak();
      } else if (!printerBreak()) {
        return false;
      }
    }
    return true;
  }

  // The income listing walks the table from the start search on. It stops
  // on the same records the expense listing would (nothing changes the
  // table between them), so it keeps the places the expense listing needs.
  bool incomeListing(const Pass& p) {
    startSearch();
    stops_.first = table_.place();
    stops_.expenses.clear();
    con_.say(1, 1, " ");
    // Every step runs once even when nothing is in the range, so an empty
    // pass still shows its heading.
    // The booking's date is read once per step: the listing test, the line
    // and the loop test all ask for it.
    Date datum = table_.dateAt(dateField_);
    do {
      stops_.last = table_.place();
      step(p, datum);
      con_.where().line = kStepLine;
      table_.skip(1);
      datum = table_.dateAt(dateField_);
      if (!pageBreak(p)) return false;
    } while (!table_.eof() && !(datum > to));
    stops_.end = table_.place();
    return true;
  }

  // The expense listing goes only to the stops where it can write: the
  // first (it always runs), the expenses, and the last one (a page break
  // before it shows the heading rows there). At every other stop, an
  // income booking, it would write nothing: the heading rows are written
  // only on the first row, which only the first stop or a page break after
  // a listed booking leaves, and the next stop it goes to writes them just
  // the same.
  bool expenseListing(const Pass& p) {
    // Made in the expenses' own list: a full report has hundreds of
    // thousands of them. The places ascend, so only the first and the last
    // stop can already be there; those two may be stops the income listing
    // did not keep a date and BRUTTO for.
    std::deque<Stop>& stops = stops_.expenses;
    if (stops.empty() || stops.front().place != stops_.first) stops.push_front(Stop{stops_.first});
    if (stops_.last != stops.back().place) stops.push_back(Stop{stops_.last});

    con_.where().line = kStartLine;
    table_.goToPlace(stops[0].place);
    con_.say(1, 1, " ");
    // What the income listing read at a stop is read again only where it
    // did not keep it.
    auto dateOf = [&](const Stop& s) {
      return s.kept ? Date::fromJulian(s.julian) : table_.dateAt(dateField_);
    };
    Date datum = dateOf(stops[0]);
    for (std::size_t k = 0; k < stops.size(); ++k) {
      step(p, datum, stops[k].kept ? &stops[k].gross : nullptr);
      con_.where().line = kStepLine;
      // On a table appended out of date order each record lies anywhere
      // in memory: the ones a few stops on are asked for early.
      if (k + kAhead < stops.size()) table_.willGoTo(stops[k + kAhead].place);
      const bool more = k + 1 < stops.size();
      table_.goToPlace(more ? stops[k + 1].place : stops_.end);
      datum = more ? dateOf(stops[k + 1]) : table_.dateAt(dateField_);
      if (!pageBreak(p)) return false;
    }
    return true;
  }

  // One stop of a listing: the heading rows on a new page, the booking
  // when it is listed. `keptGross`: the booking's BRUTTO as the income
  // listing read it, or null.
  void step(const Pass& p, Date datum, const double* keptGross = nullptr) {
    if (row() == 1) pageHeading(p);
    if (listed(p, datum, keptGross)) bookingLine(datum);
  }

  // After a step: the page full. false when the report was given up.
  bool pageBreak(const Pass& p) {
    if (device == ReportDevice::Screen && row() == 22) {
      screenBreak();
    } else if (device == ReportDevice::Printer && row() == p.printerPageRow) {
      if (!printerBreak()) return false;
    }
    return true;
  }

  // The first visible booking, in date order, dated on or after from: the
  // booking the day-by-day search would end on. The first month is tried
  // day by day through the index. Past that, the search walks back from the
  // last booking, which ends at once when even the last one is earlier than
  // from: the table then stands past its last booking and the pass lists
  // nothing.
  void startSearch() {
    con_.where().line = kStartLine;
    if (!from.empty()) {
      for (int day = 0; day <= 31; ++day) {
        const Date tried = from.plusDays(day);
        table_.locateDate(tried);
        st_.dayAfterStart = tried.plusDays(1);
        if (table_.found()) return;
      }
    }
    table_.goBottom();
    if (table_.eof() || table_.dateAt(dateField_) < from) {
      table_.skip(1);
      return;
    }
    for (;;) {
      table_.skip(-1);
      if (table_.bof()) break;
      if (table_.dateAt(dateField_) < from) {
        table_.skip(1);
        break;
      }
    }
    st_.dayAfterStart = table_.dateAt(dateField_).plusDays(1);
  }

  bool listed(const Pass& p, Date datum, const double* keptGross) {
    con_.where().line = kEndTestLine;
    if (table_.eof()) return false;
    if (datum > to) return false;
    gross_ = keptGross != nullptr ? *keptGross : table_.numberAt(grossField_).value();
    // Where the expense listing will list (or, with the turnover only,
    // test the text), with what it would read there again.
    if (p.income && !(gross_ >= 0))
      stops_.expenses.push_back(
          Stop{table_.place(), gross_, static_cast<std::int32_t>(datum.julian()), true});
    if ((gross_ >= 0) != p.income) return false;
    if (listing == Listing::AllMovements) return true;
    return listing == Listing::TurnoverOnly && !isInternalTransfer(table_.textViewAt(textField_));
  }

  void pageHeading(const Pass& p) {
    con_.say(1, 4, withoutTrailingBlanks(heading));
    con_.say(2, 4, p.heading);
    con_.say(3, 4, "            Brutto        Mwst.  Text  ");
  }

  // Right after listed(), on the same booking: its BRUTTO is read there.
  void bookingLine(Date datum) {
    con_.where().line = kSumsLine;
    const double gross = gross_;
    const double net = table_.numberAt(netField_).value();
    const double vat = table_.numberAt(vatField_).value();
    const int selector = selectorOf(table_.numberAt(selectorField_).value());

    const int r = row() + 1;
    // The line's texts reach the printer together.
    ReportOutput::Gathered line(con_.device());
    con_.say(r, 4, dateText(datum));
    con_.sayMask(r, 16, gross, kAmountMask);
    if (selector != 0) con_.say(r, 30, rateTexts_[static_cast<std::size_t>(selector - 1)]);
    // A view of the record's bytes: a printer error's key wait syncs the
    // table, which neither moves nor changes it.
    con_.sayMask(r, 37, table_.textViewAt(textField_), kTextMask);
    line.done();

    st_.netSum.add(net);
    st_.vatSum.add(vat);
    st_.grossSum.add(gross);
    if (selector != 0) {
      st_.netAtRate[static_cast<std::size_t>(selector - 1)].add(net);
      st_.vatAtRate[static_cast<std::size_t>(selector - 1)].add(vat);
    }
  }

  // The booking's date as sayDate shows it. The listing runs in date order,
  // so the text of the line before is nearly always the one.
  const std::string& dateText(Date datum) {
    if (!shownDate_ || *shownDate_ != datum) {
      shownDate_ = datum;
      shownDateText_ = datum.display();
    }
    return shownDateText_;
  }

  void closingBlock(const Pass& p) {
    const int r = row();
    con_.say(r + 2, 4, "von: ");
    con_.sayDate(r + 2, 9, from);
    con_.say(r + 3, 4, "bis: ");
    con_.sayDate(r + 3, 9, to);
    if (totals != Totals::Shown) return;

    for (int k = 0; k < kRateCount; ++k) {
      const int rr = r + 5 + k;
      const double rate = app_.sys.rate(k + 1)->value();
      const std::size_t at = static_cast<std::size_t>(k);
      con_.sayMask(rr, 4, rate, kRateMask);
      con_.say(rr, 9, p.rateNet);
      con_.sayMask(rr, 22, st_.netAtRate[at].value(), kAmountMask);
      con_.sayMask(rr, 43, rate, kRateMask);
      con_.say(rr, 48, p.rateVat);
      con_.sayMask(rr, 60, st_.vatAtRate[at].value(), kAmountMask);
    }
    con_.say(r + 8, 21, std::string(14, '-') + std::string(24, ' ') + std::string(14, '-'));
    con_.say(r + 9, 4, p.totalNet);
    con_.sayMask(r + 9, 22, st_.netSum.value(), kAmountMask);
    con_.say(r + 9, 43, p.totalVat);
    con_.sayMask(r + 9, 60, st_.vatSum.value(), kAmountMask);
    con_.say(r + 11, 4, p.gross);
    con_.sayMask(r + 11, p.grossCol, st_.grossSum.value(), kAmountMask);
    if (listing == Listing::AllMovements)
      con_.say(r + 11, p.noteCol, "(mit allen internen Bewegungen)");
  }

  void screenBreak() {
    con_.newLine("Weiter mit Taste ...");
    con_.waitKey();
    con_.clearScreen();
    con_.say(1, 1, " ");
  }

  // false when the user gave the report up in the readiness wait.
  bool printerBreak() {
    con_.device().eject();
    con_.device().toScreen();
    if (!waitForPrinter(con_)) return false;
    con_.device().toPrinter();
    con_.say(1, 1, " ");
    return true;
  }

  App& app_;
  Console& con_;
  BookingTable& table_;
  ReportSums& st_;
  const Date from;
  const std::string& heading;
  const Listing listing;
  const ReportDevice device;
  const Date to;
  const Totals totals;
  double gross_ = 0;                               // the BRUTTO listed() read on this step
  std::array<std::string, kRateCount> rateTexts_;  // by rate selector: [0] for selector 1
  std::optional<Date> shownDate_;                  // the date dateText() made last
  std::string shownDateText_;
  // A stop of the expense listing: its place in the table's order and,
  // when kept, the date and BRUTTO the income listing read there.
  struct Stop {
    std::size_t place = 0;
    double gross = 0;
    std::int32_t julian = 0;
    bool kept = false;
  };
  // The places of the income listing's stops in the table's order.
  struct Stops {
    std::size_t first = 0;  // where the start search ended
    // The stops with an expense booking: in pieces, so that neither growing
    // nor the first stop put in front moves the megabytes of a full report
    // between two looks at the keyboard.
    std::deque<Stop> expenses;
    std::size_t last = 0;  // the last stop
    std::size_t end = 0;   // where the walk ended after it
  } stops_;
  int dateField_ = -1, grossField_ = -1, netField_ = -1, vatField_ = -1, selectorField_ = -1,
      textField_ = -1;
};

}  // namespace

bool isInternalTransfer(std::string_view text) {
  return isInternalTransferText(text);
}

bool writeReport(App& app, ReportSums& state, Date from, const std::string& heading,
                 Listing listing, ReportDevice device, Date to, Totals totals) {
  if (device != ReportDevice::Printer && device != ReportDevice::Screen) return true;
  ProcScope scope(app.con, "WIR");
  return Writer(app, state, from, heading, listing, device, to, totals).run();
}

}  // namespace tavo3
