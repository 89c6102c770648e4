// The organisation dialogs: SYS and the dialogs for registers, accounts, rates.
#pragma once

namespace tavo3 {

struct App;

void SYS(App& app);
void SYS1(App& app);
void SYS2(App& app);
void SYS3(App& app);

}  // namespace tavo3
