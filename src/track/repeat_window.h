// One chip is the repeat window: a frame no later than a reference frame
// plus chip_samples counts as a repeat of the same transmission, and so does
// every frame earlier than the reference.
#pragma once

#include <cstdint>

namespace trevanix {

// Measured as the signed distance from the reference, modulo 2^64: a
// counter that wraps between two frames does not make the later one look
// earlier, and a frame stamped before the reference (the counter moved back
// by an advance of more than 2^63) stays a repeat. For counters that do not
// wrap, and distances below 2^63, this is exactly
// timestamp <= reference + chip_samples.
constexpr bool within_one_chip(uint64_t timestamp, uint64_t reference, uint32_t chip_samples) {
  return static_cast<int64_t>(timestamp - reference) <= static_cast<int64_t>(chip_samples);
}

}  // namespace trevanix
