/*
 * Prepares a run for the report tests and turns what a report put out into strings to compare.
 * paper() replays the printer's bytes into pages, from which paperAt() and one listedTexts() read;
 * the other listedTexts() and keyText() read screens. Both ways end in UTF-8, so one expected list
 * serves screen and paper.
 */
#include "app/reports/report_fixture.h"

#include "base/cp437.h"

namespace tavo3::test {

std::vector<Page> paper(std::string_view bytes) {
  std::vector<Page> pages(1, Page(1));
  std::size_t row = 0, col = 0;
  for (char ch : bytes) {
    Page& page = pages.back();
    if (ch == '\r') {
      col = 0;
    } else if (ch == '\n') {
      ++row;
      if (page.size() <= row) page.resize(row + 1);
    } else if (ch == '\f') {
      // Bytes that end in FF leave a last page of one empty row, which callers count or drop.
      pages.push_back(Page(1));
      row = col = 0;
    } else {
      std::string& line = page[row];
      // A bare LF keeps the column, so a new row may have to be filled with blanks up to it.
      if (line.size() <= col) line.resize(col + 1, ' ');
      line[col++] = ch;
    }
  }
  return pages;
}

std::string paperAt(const Page& page, int r, int c, int len) {
  std::string line = r < static_cast<int>(page.size()) ? page[r] : "";
  // Cuts or pads while one byte is still one column; after toUtf8 an umlaut takes two bytes.
  line.resize(static_cast<std::size_t>(c + len), ' ');
  return cp437::toUtf8(line.substr(static_cast<std::size_t>(c)));
}

Date ymd(int y, int m, int d) {
  return *Date::fromYmd(y, m, d);
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

std::vector<std::string> listedTexts(const Screen& s) {
  std::vector<std::string> texts;
  // Column 6 holds the first dot of a date printed from column 4; row 23 belongs to the prompt.
  for (int r = 4; r <= 22 && s.text(r, 6, 1) == "."; ++r)
    texts.push_back(trimmed(cp437::toUtf8(s.text(r, 37, 20))));
  return texts;
}

std::vector<std::string> listedTexts(const Page& p) {
  std::vector<std::string> texts;
  for (int r = 4; paperAt(p, r, 6, 1) == "."; ++r)
    texts.push_back(trimmed(paperAt(p, r, 37, 20)));
  return texts;
}

ReportFixture::ReportFixture() {
  connectPrinter();
  openBookings();
  sampleSystemData(7, 19, 0);
  con.clearScreen();
}

void ReportFixture::bookMany(int count, Date datum, double brutto) {
  for (int i = 1; i <= count; ++i)
    book(datum, 1, "POSTEN " + std::to_string(i), brutto, brutto, 0, 3);
}

void ReportFixture::removeBookings() {
  // A filter still set would hide bookings from the loop and leave them unmarked.
  table.clearFilter();
  table.goTop();
  while (!table.eof()) {
    table.markDeleted();
    table.skip(1);
  }
}

void ReportFixture::runReport(int listingCode, int deviceCode, int totalsCode, Date fromDay,
                              Date toDay, const std::string& headingText) {
  writeReport(app, state, fromDay, headingText, static_cast<Listing>(listingCode),
              static_cast<ReportDevice>(deviceCode), toDay, static_cast<Totals>(totalsCode));
}

std::string ReportFixture::keyText(std::size_t n, int r, int c, int len) const {
  // A wait that never came gives a readable mismatch instead of an access past the end.
  if (n >= term.atKeyWait.size()) return "<no key wait " + std::to_string(n) + ">";
  return text(term.atKeyWait[n], r, c, len);
}

std::string ReportFixture::keyRow(std::size_t n, int r) const {
  if (n >= term.atKeyWait.size()) return "<no key wait " + std::to_string(n) + ">";
  return row(term.atKeyWait[n], r);
}

}  // namespace tavo3::test
