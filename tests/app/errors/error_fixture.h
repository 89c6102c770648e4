// The screen context for the error tests, with the colour roles set as at the
// program's start. Tables are made by the tests (some on a failing file
// seam) and must be declared after the fixture so they close first.
#pragma once

#include "support/screen_context.h"

namespace tavo3::test {

class ErrorFixture : public ScreenFixture {
 protected:
  ErrorFixture() { initColours(); }
};

}  // namespace tavo3::test
