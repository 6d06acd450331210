// Conditioning and preamble detection of one block examined in place.
#pragma once

#include <cstdint>

#include "decode/decode_candidate.h"
#include "frontend/condition.h"
#include "frontend/detect.h"

namespace trevanix {

// Conditions count >= 240 * S samples into magnitude[0 .. count) and, at
// the rates with a detector, examines them as detect_preambles does, the
// first sample having timestamp `first`. saturated (count entries, or
// null) is room the vector path may use for 16-bit copies of the
// magnitudes; what it holds afterwards means nothing to the caller.
void examine_block(conditioner &c, detector &d, const decode_context &context, const uint16_t *samples,
                   uint32_t count, uint32_t *magnitude, uint16_t *saturated, uint64_t first);

}  // namespace trevanix
