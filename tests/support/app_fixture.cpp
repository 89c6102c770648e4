/*
 * Joins console, table, roles and tone into one App and reads the console's screen back as UTF-8.
 */
#include "support/app_fixture.h"

#include "engine/values/cp437.h"

namespace tavo3::test {

// tablePtr is declared before table, so the Table exists when the reference binds to it.
AppFixture::AppFixture()
    : tablePtr(std::make_unique<Table>(con.environment())),
      table(*tablePtr),
      app{con, table, sys, roles, tone} {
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
