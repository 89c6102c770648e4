// The report of tavo3-pruefen as German text for people and as JSON for
// programs.
#pragma once

#include <string>

#include "pruefen/checker.h"

namespace tavo3::pruefen {

std::string reportText(const Report& r);
std::string reportJson(const Report& r);
std::string anchorText(const Report& r);
std::string anchorJson(const Report& r);

}  // namespace tavo3::pruefen
