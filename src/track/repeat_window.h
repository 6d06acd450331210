// One chip is the repeat window: a frame no later than a reference frame
// plus chip_samples counts as a repeat of the same transmission.
#pragma once

#include <cstdint>

namespace trevanix {

// Measured as the distance from the reference, modulo 2^64, so that a
// counter wrapping between two frames does not make the later one look
// earlier. For counters that do not wrap this is exactly
// timestamp <= reference + chip_samples.
constexpr bool within_one_chip(uint64_t timestamp, uint64_t reference, uint32_t chip_samples) {
  return timestamp - reference <= chip_samples;
}

}  // namespace trevanix
