// A screen as text, for comparing screens of two builds: each row's
// characters (UTF-8) and then each row's attributes (two hex digits a
// cell), one line each.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "ui/terminal/screen.h"

namespace tavo3::test {

struct ScreenRows {
  std::vector<std::string> text, attrs;  // kRows each
};

inline ScreenRows screenRows(const Screen& s) {
  ScreenRows out;
  for (int r = 0; r < kRows; ++r) {
    out.text.push_back(cp437::toUtf8(s.rowText(r)));
    std::string a;
    for (int c = 0; c < kCols; ++c) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(s.at(r, c).attr) & 0xff);
      a += hex;
    }
    out.attrs.push_back(a);
  }
  return out;
}

inline std::string screenDumpText(const Screen& s) {
  const ScreenRows rows = screenRows(s);
  std::string out;
  for (const std::string& t : rows.text)
    out += t + "\n";
  for (const std::string& a : rows.attrs)
    out += a + "\n";
  return out;
}

inline ScreenRows parseScreenDump(const std::string& dump) {
  ScreenRows out;
  std::size_t at = 0;
  for (int i = 0; i < 2 * kRows && at < dump.size(); ++i) {
    const std::size_t nl = dump.find('\n', at);
    const std::string line = dump.substr(at, nl - at);
    (i < kRows ? out.text : out.attrs).push_back(line);
    at = nl == std::string::npos ? dump.size() : nl + 1;
  }
  return out;
}

}  // namespace tavo3::test
