// askYesNo: a yes/no question in a small box on rows 22 to 24.
#pragma once

#include <optional>
#include <string_view>

namespace tavo3 {

class Console;
class ToneDevice;
struct ColorRoles;

// Beeps on `tone` and asks `message` (code page 437, without question mark, at most 65 characters)
// with "JA" and "NEIN"; `yesFirst` picks the answer highlighted first (true or
// absent: "JA"). True exactly when the user ends on "JA"; "NEIN" and Esc give
// false. The screen under the box, the colour setting and the report device
// are as before the call. The box is always drawn on the screen, also while a
// report goes to the printer.
bool askYesNo(Console& con, const ColorRoles& roles, ToneDevice& tone, std::string_view message,
              std::optional<bool> yesFirst = {});

}  // namespace tavo3
