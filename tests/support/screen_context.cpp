/*
 * Wires a console to a scripted terminal and reads its code page 437 screens back as UTF-8, so
 * that checks can compare them with ordinary string literals.
 */
#include "support/screen_context.h"

#include "base/cp437.h"

namespace tavo3::test {

ScreenContext::ScreenContext(bool color) : term(*Date::fromYmd(2026, 12, 22), color) {
  // The handlers are built from con, so the console can be given them only here, once both exist.
  con.setHandlers(handlers);
}

void ScreenContext::initColours() {
  initColourRoles(con, roles);
}

std::string ScreenContext::textAt(int r, int c, int len) const {
  return text(con.screen(), r, c, len);
}

std::string ScreenContext::rowAt(int r) const {
  return row(con.screen(), r);
}

std::string ScreenContext::text(const Screen& s, int r, int c, int len) {
  return cp437::toUtf8(s.text(r, c, len));
}

std::string ScreenContext::row(const Screen& s, int r) {
  return cp437::toUtf8(s.rowText(r));
}

std::string ScreenContext::paddedRow(std::string s) {
  s.resize(kCols, ' ');
  return s;
}

std::string ScreenContext::dump(const Screen& s) {
  std::string out;
  for (int r = 0; r < kRows; ++r)
    out += row(s, r) + "\n";
  return out;
}

}  // namespace tavo3::test
