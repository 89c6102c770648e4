#include "bookings/folders.h"

#include "data/app.h"

namespace tavo3 {

// Filled by the bookings work; until then the folders return at once.
void EIN(App&) {}
void AUS(App&) {}

}  // namespace tavo3
