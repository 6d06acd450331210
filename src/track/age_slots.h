// The ageing kernel: every held slot of the table ages by `increment`
// (saturating), those past `limit` are freed, the confirmed count loses
// each freed slot whose score reached `threshold`, and filter_stale is set
// when any slot was freed. Free slots keep their age. Most slots are free,
// so groups of free slots are passed over, the others aged without
// branches.
#pragma once

#include <cstdint>

#include "track/address_table.h"

namespace trevanix {

void age_slots(address_table &table, uint32_t increment, uint32_t limit, uint32_t threshold);

// The same with AVX2, eight slots per step.
void age_slots_avx2(address_table &table, uint32_t increment, uint32_t limit, uint32_t threshold);

}  // namespace trevanix
