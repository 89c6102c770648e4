// tavo3-gen [--shuffled] N DIR [END]: writes N generated bookings into DIR
// (EA.DBF, EADAT.NTX, DAT.MEM). END (YYYY-MM-DD) is the last day of the ten
// years the bookings span; without it, today. --shuffled appends them in
// random date order instead of nearly sorted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/clock.h"
#include "gen/generator.h"

namespace {

// Turns the command line into a single call of gen::generate and prints the counts and dates it
// returns. main answers --version and --help only as the sole argument, then strips --shuffled
// from the front, so what follows reads the same with or without it. Arguments it cannot use end
// in the usage line and exit code 2, an exception in its message and 1, a finished run in 0.
int usage() {
  std::fprintf(stderr, "usage: tavo3-gen [--shuffled] N DIR [YYYY-MM-DD]\n");
  return 2;
}

bool parseCount(const char* s, std::uint32_t& n) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 10);
  // strtoull takes a minus sign and wraps the value around, so a leading one is refused here. end
  // == s means no digits at all, and *end catches a rest as in "12x". The upper bound also keeps v
  // within 32 bits for the cast.
  if (errno != 0 || end == s || *end != '\0' || s[0] == '-' || v > 10'000'000) return false;
  n = static_cast<std::uint32_t>(v);
  return true;
}

std::optional<tavo3::Date> parseEnd(const std::string& s) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The %c is there to fail: "2024-05-01x" fills four fields instead of three and is refused.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
  return tavo3::Date::fromYmd(y, m, d);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavo3;
  const std::string first = argc == 2 ? argv[1] : "";
  if (first == "--version") {
    std::puts("tavo3-gen " TAVO3_VERSION "\n" TAVO3_LICENCE);
    return 0;
  }
  if (first == "--help") {
    std::puts(
        "Aufruf: tavo3-gen [--shuffled] ANZAHL VERZEICHNIS [JJJJ-MM-TT]\n"
        "Schreibt ANZAHL erfundene Buchungen nach VERZEICHNIS.\n"
        "  --shuffled  in zufälliger Datumsfolge anhängen\n"
        "  --help      diese Hilfe zeigen\n"
        "  --version   Version und Lizenz zeigen");
    return 0;
  }
  gen::AppendOrder order = gen::AppendOrder::NearlySorted;
  if (argc > 1 && std::string(argv[1]) == "--shuffled") {
    order = gen::AppendOrder::Shuffled;
    --argc;
    ++argv;
  }
  if (argc < 3 || argc > 4) return usage();
  std::uint32_t count = 0;
  if (!parseCount(argv[1], count)) return usage();
  Date end = SystemClock().today();
  if (argc == 4) {
    auto e = parseEnd(argv[3]);
    if (!e) return usage();
    end = *e;
  }
  try {
    const auto t0 = std::chrono::steady_clock::now();
    const gen::Stats s = gen::generate(argv[2], count, end, order);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%u bookings in %s (%.2f s): %u income, %u expenses, %u internal\n", s.bookings,
                argv[2], secs, s.income, s.expense, s.internal);
    std::printf("dates %s to %s; per source:", s.first.stored().c_str(), s.last.stored().c_str());
    for (std::uint32_t n : s.perSource)
      std::printf(" %u", n);
    std::printf("\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
