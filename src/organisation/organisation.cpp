#include "organisation/organisation.h"

#include "data/app.h"

namespace tavo3 {

// Filled by the organisation work; until then they return at once.
void SYS(App&) {}
void SYS1(App&) {}
void SYS2(App&) {}
void SYS3(App&) {}

}  // namespace tavo3
