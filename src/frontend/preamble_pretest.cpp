#include "frontend/preamble_pretest.h"

#include <bit>
#include <cstring>

namespace trevanix {
namespace {

// Signed lanes, so minimum and comparison are single instructions on SSE2
// as on NEON; values stay in [0, top].
using lanes = int16_t __attribute__((vector_size(16)));
using unsigned_lanes = uint16_t __attribute__((vector_size(16)));
constexpr uint32_t lane_count = 8;
constexpr int16_t top = 32767;

inline lanes load(const int16_t *p) {
  lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline lanes smaller(lanes x, lanes y) { return x < y ? x : y; }

// min(x + y, top) for x, y in [0, top], with no lane ever wrapping.
inline lanes saturated_sum(lanes x, lanes y) { return smaller(x, top - y) + y; }

// The copy holds min(a, top). A saturated sum of values that are never
// negative comes out the same in any grouping: the true sum, or top where
// that is larger (the true sum of twelve magnitudes below pretest_bound
// does not wrap). So the pulses' minimum and the quiet sum of the copy are
// min(pulse, top) and min(quiet, top), and with limit = top / num (below
// top, as num >= 2):
//  - pulse <= limit: pulse and pulse * num (<= top) are exact, and a
//    saturated quiet sum is at least top, so pass exactly when
//    pulse * num > quiet;
//  - pulse > limit: pulse * num > top, a pass unless the quiet sum
//    saturated, which leaves it open.
// The quiet chips 1, 3 + 4, 5 + 6, 8, 10 + 11, 12 + 13, 14 + 15 come from
// the copy and its sums of neighbouring chips; the pulses 0, 2, 7, 9 from
// the minima of chips two apart.
template <uint32_t S>
void pretest(const uint32_t *a, uint32_t n, uint32_t num, uint16_t *answers) {
  constexpr uint32_t copy_span = pretest_chunk + 16 * S + lane_count;
  alignas(16) int16_t copy[copy_span];
  alignas(16) int16_t pairs[copy_span];
  alignas(16) int16_t pulse_pairs[copy_span];
  const uint32_t steps = (n + lane_count - 1) / lane_count * lane_count;
  const uint32_t copied = steps + 15 * S;
  for (uint32_t j = 0; j < copied; ++j) copy[j] = static_cast<int16_t>(a[j] < 32767u ? a[j] : 32767u);
  for (uint32_t j = S; j < steps + 14 * S; ++j) {
    const int16_t x = copy[j];
    const int16_t y = copy[j + S];
    const int16_t room = static_cast<int16_t>(top - y);
    pairs[j] = static_cast<int16_t>((x < room ? x : room) + y);
  }
  for (uint32_t j = 0; j < steps + 7 * S; ++j) {
    const int16_t x = copy[j];
    const int16_t y = copy[j + 2 * S];
    pulse_pairs[j] = x < y ? x : y;
  }
  const auto limit = static_cast<int16_t>(top / static_cast<int32_t>(num));
  const auto times = static_cast<uint16_t>(num);
  for (uint32_t j = 0; j < steps; j += lane_count) {
    const lanes pulse = smaller(load(pulse_pairs + j), load(pulse_pairs + j + 7 * S));
    lanes quiet = saturated_sum(load(copy + j + 1 * S), load(pairs + j + 3 * S));
    quiet = saturated_sum(quiet, load(pairs + j + 5 * S));
    quiet = saturated_sum(quiet, load(copy + j + 8 * S));
    quiet = saturated_sum(quiet, load(pairs + j + 10 * S));
    quiet = saturated_sum(quiet, load(pairs + j + 12 * S));
    quiet = saturated_sum(quiet, load(pairs + j + 14 * S));
    // The product wraps only where pulse > limit, which the mask leaves out.
    const lanes product = std::bit_cast<lanes>(std::bit_cast<unsigned_lanes>(pulse) * times);
    const lanes fails = (pulse <= limit) & (product <= quiet);
    const lanes open = ~fails & (quiet == top);
    const lanes answer = (~fails & int16_t{pretest_passes}) + (open & int16_t{pretest_passes});
    std::memcpy(answers + j, &answer, sizeof answer);
  }
}

}  // namespace

template <uint32_t S>
void pretest_whole_ratio(const uint32_t *a, uint32_t n, uint32_t num, uint16_t *answers) {
  pretest<S>(a, n, num, answers);
}

template void pretest_whole_ratio<6>(const uint32_t *, uint32_t, uint32_t, uint16_t *);
template void pretest_whole_ratio<10>(const uint32_t *, uint32_t, uint32_t, uint16_t *);
template void pretest_whole_ratio<12>(const uint32_t *, uint32_t, uint32_t, uint16_t *);

}  // namespace trevanix
