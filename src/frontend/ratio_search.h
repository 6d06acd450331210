// Turns the preamble threshold into an integer fraction once, at creation,
// so the per-sample preamble test needs no floating point.
#pragma once

#include <cstdint>

namespace trevanix {

struct ratio {
  uint32_t num;
  uint32_t den;
};

// The target the threshold is compared against depends on the rate, since
// the magnitude window differs: threshold + 3 for S = 6, + 2 for S = 10 and
// 12, + 1 otherwise; the sum is taken in single precision.
float ratio_target(uint32_t chip_samples, float preamble_threshold);

// Walks fractions num/den (each up to 1000) from 1/1, raising the numerator
// while the fraction is at or below the target and the denominator while it
// is above, and keeps the first closest one, stopping at the first within
// 0.01. Every step is in single precision. When no fraction is ever kept
// (NaN, infinities, targets 2^32 away) the last fraction examined is used.
ratio search_ratio(float target);

}  // namespace trevanix
