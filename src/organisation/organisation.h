// The organisation dialogs: organisationMenu and the dialogs for registers, accounts, rates.
#pragma once

namespace tavo3 {

struct App;

void organisationMenu(App& app);
void cashRegisterDialog(App& app);
void accountDialog(App& app);
void vatRateDialog(App& app);

}  // namespace tavo3
