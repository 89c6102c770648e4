#include "support/app_fixture.h"

#include <fstream>
#include <random>
#include <sstream>

#include "engine/values/cp437.h"

namespace tavo3::test {

namespace fs = std::filesystem;

TempDir::TempDir() : previous_(fs::current_path()) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto p = fs::temp_directory_path() / ("tavo3-test-" + std::to_string(rd()));
    if (fs::create_directory(p)) {
      path_ = p;
      break;
    }
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary directory");
  fs::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void appendBooking(Table& t, Date datum, int quelle, std::string_view text, double brutto,
                   double netto, double bmwst, int mwst) {
  t.appendBlank();
  t.store("DATUM", datum);
  t.store("QUELLE", static_cast<double>(quelle));
  t.store("TEXT", text);
  t.store("BRUTTO", brutto);
  t.store("NETTO", netto);
  t.store("BMWST", bmwst);
  t.store("MWST", static_cast<double>(mwst));
}

AppFixture::AppFixture()
    : tablePtr(std::make_unique<Table>(con.environment())),
      table(*tablePtr),
      app{con, table, sys, roles} {
  con.setHandlers(handlers);
}

AppFixture::~AppFixture() = default;

std::string AppFixture::textAt(int r, int c, int len) const {
  return cp437::toUtf8(con.screen().text(r, c, len));
}

std::string AppFixture::rowAt(int r) const {
  return cp437::toUtf8(con.screen().rowText(r));
}

}  // namespace tavo3::test
