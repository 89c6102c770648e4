#include "reports/report_menu.h"

#include "data/app.h"

namespace tavo3 {

// Filled by the reports work; until then the menu returns at once.
void BER(App&) {}

}  // namespace tavo3
