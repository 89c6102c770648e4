// The income and expense folders.
#pragma once

namespace tavo3 {

struct App;

void incomeFolder(App& app);
void expenseFolder(App& app);

}  // namespace tavo3
