// Why EA.DBF could not be read, in German, for the companion programs: the
// storage layer's reasons are its own English texts, which the program shows
// on its error row; the companions speak German throughout.
#pragma once

#include <string>

#include "storage/dbf.h"

namespace tavo3 {

std::string germanFaultText(dbf::HeaderFault fault);

}  // namespace tavo3
