// The check over a directory whose EA.DBF cannot be read: the reason is said
// in German, like the rest of the checker's messages.
#include "pruefen/checker.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/booking_table.h"
#include "engine/storage/dbf.h"

namespace tavo3::pruefen {
namespace {

namespace fs = std::filesystem;

TEST(CheckerUnreadableTable, SaysWhyInGerman) {
  // mkdtemp replaces the six X in place, so the path sits in a string that can be changed.
  std::string made = (fs::temp_directory_path() / "tavo3-pruefen-XXXXXX").string();
  ASSERT_NE(::mkdtemp(made.data()), nullptr);
  const fs::path dir(made);
  // Counts two records but appends none. The 20-byte cut and the changed first byte are both made
  // from this one header.
  const std::string header = *dbf::makeHeader(bookingFields(), *Date::fromYmd(2026, 1, 2), 2);
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"cut inside the header", header.substr(0, 20), "kürzer als ein Dateikopf"},
      {"not dBASE III", "\x42" + header.substr(1), "keine dBASE-III-Tabelle"},
      {"two records counted, none there", header, "die Datei ist kürzer als ihre Datensätze"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The stream is a temporary: it is closed at the end of this statement, so the bytes are on
    // disk before check() reads them.
    std::ofstream(dir / "EA.DBF", std::ios::binary | std::ios::trunc) << c.bytes;
    Options options;
    options.directory = dir.string();
    const Report r = check(options);
    EXPECT_EQ(r.error, std::string("EA.DBF ist keine lesbare dBASE-Tabelle (") + c.reason + ").");
  }
  // Reached even when a case fails, as EXPECT_EQ does not end the test.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavo3::pruefen
