// The report menu BER.
#pragma once

namespace tavo3 {

struct App;

void BER(App& app);

}  // namespace tavo3
