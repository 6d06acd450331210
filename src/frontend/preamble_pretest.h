// The plain scan's pre-test of the preamble in 16-bit lanes: eight
// positions per step in portable vector code (SSE2, NEON and the like),
// exact wherever it gives an answer, with the few positions it leaves open
// for the 32-bit test.
#pragma once

#include <cstdint>

namespace trevanix {

// Positions per call; the copies of the magnitudes stay in the first-level cache.
constexpr uint32_t pretest_chunk = 256;

// Magnitudes below this keep every quiet sum below 2^32, which the
// saturated sums rely on; conditioning gives at most 9 * 327675.
constexpr uint32_t pretest_bound = uint32_t{1} << 28;

enum pretest_answer : uint16_t { pretest_fails = 0, pretest_passes = 1, pretest_open = 2 };

// For each position i of [0, n), n <= pretest_chunk, of a, the test against
// the ratio num/1 with num >= 2: answers[i] is one of pretest_answer.
// a[0 .. n + 16 * S + 8) must be readable and below pretest_bound.
template <uint32_t S>
void pretest_whole_ratio(const uint32_t *a, uint32_t n, uint32_t num, uint16_t *answers);

extern template void pretest_whole_ratio<6>(const uint32_t *, uint32_t, uint32_t, uint16_t *);
extern template void pretest_whole_ratio<10>(const uint32_t *, uint32_t, uint32_t, uint16_t *);
extern template void pretest_whole_ratio<12>(const uint32_t *, uint32_t, uint32_t, uint16_t *);

}  // namespace trevanix
