#include "shell/tavo3.h"

#include "data/app.h"

namespace tavo3 {

void TAVO3(App&) {}

}  // namespace tavo3
