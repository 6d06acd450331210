// The plain scan's pre-test of the preamble in 16-bit lanes: eight
// positions per step in portable vector code (SSE2, NEON and the like) on
// a copy of the magnitudes scaled down to 11 bits, exact wherever it gives
// an answer, leaving the few positions the scaling cannot decide to the
// 32-bit test.
#pragma once

#include <cstdint>

namespace trevanix {

// Positions per call; the copies stay in the first-level cache, and one
// scale serves them all.
constexpr uint32_t pretest_chunk = 1024;

// Magnitudes below this keep every quiet sum below 2^32, as the 32-bit test
// has it; conditioning gives at most 9 * 327675.
constexpr uint32_t pretest_bound = uint32_t{1} << 28;

enum pretest_answer : uint16_t { pretest_fails = 0, pretest_passes = 1, pretest_open = 2 };

// For each position i of [0, n), n <= pretest_chunk, of a, the test against
// the ratio num/1: answers[i] is one of pretest_answer, and answers up to
// the next multiple of 8 are written too. a[0 .. n + 16 * S + 8) must be
// readable and below pretest_bound. shift carries the scale from chunk to
// chunk (0 for the first); any value gives the same answers.
template <uint32_t S>
void pretest_whole_ratio(const uint32_t *a, uint32_t n, uint32_t num, uint32_t &shift, uint16_t *answers);

extern template void pretest_whole_ratio<6>(const uint32_t *, uint32_t, uint32_t, uint32_t &, uint16_t *);
extern template void pretest_whole_ratio<10>(const uint32_t *, uint32_t, uint32_t, uint32_t &, uint16_t *);
extern template void pretest_whole_ratio<12>(const uint32_t *, uint32_t, uint32_t, uint32_t &, uint16_t *);

}  // namespace trevanix
