// The organisation dialogs: organisationMenu and the dialogs for registers, accounts, rates.
#pragma once

namespace tavo3 {

struct App;

void organisationMenu(App& app);
void cashRegisterDialog(App& app);
void accountDialog(App& app);
void vatRateDialog(App& app);
// A cash register's opening balance, expected balance and count.
void cashBalanceDialog(App& app);

}  // namespace tavo3
