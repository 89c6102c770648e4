// One whole session in-process, compared byte for byte with files kept from
// an earlier build: the first start, a booking in each folder, a cash report
// on the printer, ENDE. EA.DBF, DAT.MEM and the printed bytes must not move
// when the code is reshaped. TAVO3_UPDATE_GOLDEN=1 writes the files anew
// (only for a change that is meant to alter what is stored or printed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/context/app.h"
#include "app/errors/error_handlers.h"
#include "app/shell/tavo3.h"
#include "base/cp437.h"
#include "books/system_data.h"
#include "storage/table.h"
#include "support/fake_printer_port.h"
#include "support/recording_tone.h"
#include "support/run_context.h"
#include "support/scripted_terminal.h"
#include "ui/terminal/console.h"
#include "ui/widgets/colors.h"

namespace tavo3 {
namespace {

namespace fs = std::filesystem;
using test::ScriptedTerminal;

const fs::path kGolden = fs::path(TAVO3_FIXTURES) / "golden";

std::string screenDump(const Screen& s) {
  std::string out;
  for (int r = 0; r < kRows; ++r)
    out += cp437::toUtf8(s.rowText(r)) + "\n";
  return out;
}

void compareWithGolden(const std::string& name, const std::string& bytes) {
  if (std::getenv("TAVO3_UPDATE_GOLDEN")) {
    test::writeFile(kGolden / name, bytes);
    return;
  }
  ASSERT_TRUE(fs::exists(kGolden / name)) << name;
  const std::string want = test::readFile(kGolden / name);
  EXPECT_EQ(bytes.size(), want.size()) << name;
  EXPECT_TRUE(bytes == want) << name << " differs from the kept file";
}

TEST(SessionGolden, StoredFilesAndPrintedReportStayTheSame) {
  test::TempDir dir;
  ScriptedTerminal term;
  Console con{term, term};
  ColorRoles roles;
  test::RecordingTone tone;
  ProgramHandlers handlers{con, roles, tone};
  con.setHandlers(handlers);
  test::FakePrinterPort port;
  con.device().setPrinter(&port);
  SystemData sys;
  {
    BookingTable table(con.environment());
    App app{con, table, sys, roles, tone};

    term.key(' ')          // splash
        .noKey()           // the first-run notice passes
        .key(Key::kEnter)  // Organisationsdaten
        .type("K2")        // two registers
        .key(Key::kEnter)
        .key(Key::kDown)   // the bar stood on Kassen
        .key(Key::kEnter)  // Konten
        .type("1")
        .key(Key::kEnter)
        .type("Sparkasse")
        .key(Key::kEnter)
        .type("M0")  // the rates 0, 7, 19
        .key(Key::kEnter)
        .type("7")
        .key(Key::kEnter)
        .type("19")
        .key(Key::kEnter)
        .type("Z")
        .key(Key::kEsc);   // the bar to Einnahmen
    term.key(Key::kEnter)  // Einnahmen
        .key(Key::kEnter)  // the first source
        .type("N")
        .type("011226")
        .key(Key::kEnter)
        .key(Key::kEnter)  // the first booking type
        .type("119.00")
        .key(Key::kEnter)
        .type("3")
        .key(Key::kEnter)
        .type("N")
        .type("151226")
        .key(Key::kEnter)
        .key(Key::kEnter)
        .type("20.50")
        .key(Key::kEnter)
        .type("2")
        .key(Key::kEnter)
        .type("Z")
        .type("n")
        .key(Key::kEnter);
    term.key(Key::kEsc)
        .key(Key::kDown)
        .key(Key::kEnter)  // Ausgaben
        .key(Key::kEnter)
        .type("N")
        .type("101226")
        .key(Key::kEnter)
        .key(Key::kEnter)  // SONSTIGES, which asks for a text
        .type("Bürobedarf")
        .key(Key::kEnter)
        .type("45.00")
        .key(Key::kEnter)
        .type("3")
        .key(Key::kEnter)
        .type("Z")
        .type("n")
        .key(Key::kEnter);
    term.key(Key::kEsc)
        .key(Key::kDown, 2)
        .key(Key::kEnter)  // Berichte
        .type("K")
        .key(Key::kEnter)  // register 1
        .type("011226")
        .key(Key::kEnter)
        .type("311226")
        .key(Key::kEnter)
        .type("D")  // DRUCKER
        .key(Key::kEnter)
        .key(Key::kEnter)
        .key('x')
        .type("Z");
    term.key(Key::kEnd).key(Key::kEnter);  // ENDE
    try {
      runProgram(app);
    } catch (const test::ScriptExhausted&) {
      FAIL() << "keys ran out, screen:\n" << screenDump(term.shown());
    }
    EXPECT_TRUE(term.done()) << term.remaining() << " keys left, screen:\n"
                             << screenDump(term.shown());
    table.close();
  }
  compareWithGolden("EA.DBF", test::readFile("EA.DBF"));
  compareWithGolden("DAT.MEM", test::readFile("DAT.MEM"));
  compareWithGolden("report.prn", port.taken);
}

}  // namespace
}  // namespace tavo3
