#include "track/age_slots.h"

namespace trevanix {

void age_slots(address_table &table, uint32_t increment, uint32_t limit, uint32_t threshold) {
  uint32_t *addresses = table.addresses;
  uint32_t *ages = table.ages;
  const uint32_t *scores = table.scores;
  static_assert(table_slots % 4 == 0);
  uint32_t dropped = 0;
  uint32_t any_expired = 0;
  for (uint32_t g = 0; g < table_slots; g += 4) {
    if ((addresses[g] | addresses[g + 1] | addresses[g + 2] | addresses[g + 3]) == 0) continue;
    for (uint32_t i = g; i < g + 4; ++i) {
      const uint32_t address = addresses[i];
      const uint32_t age = ages[i];
      const uint32_t sum = age + increment;
      const uint32_t aged = sum | (0u - static_cast<uint32_t>(sum < age));  // saturated
      const uint32_t held = 0u - static_cast<uint32_t>(address != 0);
      const uint32_t new_age = age ^ ((aged ^ age) & held);
      const uint32_t expired = held & (0u - static_cast<uint32_t>(new_age > limit));
      ages[i] = new_age;
      addresses[i] = address & ~expired;
      dropped += expired & static_cast<uint32_t>(scores[i] >= threshold);
      any_expired |= expired;
    }
  }
  table.tracked_count -= dropped;
  if (any_expired != 0) table.filter_stale = 1;
}

}  // namespace trevanix
