// The income and expense folders EIN and AUS.
#pragma once

namespace tavo3 {

struct App;

void EIN(App& app);
void AUS(App& app);

}  // namespace tavo3
