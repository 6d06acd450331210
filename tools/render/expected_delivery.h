// Where the library places a rendered reply in time.
//
// The conditioning filter spreads each pulse over a few samples, several
// neighbouring positions pass the preamble test, and of those repeats the
// library keeps the one with the strongest level (the earlier on equal
// level). So a clean reply whose first preamble pulse starts at stream index
// x is delivered at x + 240 * S + d, where the small offset d depends on the
// rate and on the pulse shape (its rise, fall and carrier phase), not on
// the frame's bits or amplitude.
#pragma once

#include <cstdint>

#include "pulse_render.h"

namespace trevanix::render {

// d for the rate and the pulse shape (amplitude is ignored).
int32_t timestamp_offset(uint32_t chip_samples, const pulse_shape &shape = {});

// x + 240 * S + d, the timestamp delivered for a clean reply whose first
// preamble pulse starts at stream index x.
uint64_t expected_timestamp(uint64_t first_pulse, uint32_t chip_samples, const pulse_shape &shape = {});

}  // namespace trevanix::render
