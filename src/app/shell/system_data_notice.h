// The notice after the splash when DAT.MEM holds something the program does
// not understand, and the question whether ENDE may replace the file.
#pragma once

#include <string>
#include <vector>

namespace tavo3 {

class Console;
class ToneDevice;
struct ColorRoles;

// Beeps on `tone` and shows below the logo (rows 18 to 21) what was not understood and where the
// old file would be kept, then asks in the yes/no box whether ENDE may replace
// DAT.MEM with what was understood; "NEIN", which keeps the file, is
// highlighted first. The rows are blank again afterwards. True on "JA".
bool askToReplaceSystemData(Console& con, const ColorRoles& roles, ToneDevice& tone,
                            const std::vector<std::string>& doubts, const std::string& keptName);

}  // namespace tavo3
