// The period as one self-contained HTML page: balances per day drawn as
// lines, income and expenses per week as bars, a table per source, the VAT
// per rate and the return's boxes, and the journal's anchor at the foot.
// Inline SVG and CSS only: no script, nothing fetched, an A4 print style.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "month_figures.h"
#include "ustva.h"

namespace tavo3::exporter {

struct PageFoot {
  bool journal = false;  // EAPROT.LOG is there
  struct Anchor {
    std::uint64_t number = 0;
    std::string time, hash;
  };
  std::optional<Anchor> anchor;
  std::optional<std::size_t> findings;  // what the checker finds; nullopt: could not check
  std::string checkError;               // German, when the checker could not check
};

std::string monthPage(const MonthFigures& f, const Kennzahlen& k, const PageFoot& foot);

}  // namespace tavo3::exporter
