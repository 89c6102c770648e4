// Input fields and the field entry (placeholder until field entry lands).
#include "engine/console.h"

namespace tavo3 {

void Console::get(int r, int c, FieldTarget target, std::string mask,
                  std::optional<std::pair<double, double>> range) {
  fields_.push_back(PendingField{r, c, target, std::move(mask), range});
}
void Console::getAfter(FieldTarget target, std::string mask,
                       std::optional<std::pair<double, double>> range) {
  get(screen_.row(), screen_.col() + 1, target, std::move(mask), range);
}
void Console::read() {}

}  // namespace tavo3
