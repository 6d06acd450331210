// The rate check's test for pulses in a block: a peak deviation from the
// block's mean more than 10 times the mean absolute deviation, and at least
// 40 input units (see rate_check.h).
#pragma once

#include <cstdint>

namespace trevanix::tool {

// The rule as written in doubles: the mean, each sample's distance from it
// and their mean summed in turn. Decided in exact integers wherever the
// doubles' rounding cannot change the outcome (all but blocks built to sit
// on the rule's edge), which costs a fraction of the doubles' sum.
bool block_has_pulses(const uint16_t *samples, uint32_t count);

}  // namespace trevanix::tool
