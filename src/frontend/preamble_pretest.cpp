#include "frontend/preamble_pretest.h"

#include <bit>
#include <cstring>

namespace trevanix {
namespace {

// Signed lanes, so minimum and comparison are single instructions on SSE2
// as on NEON.
using lanes = int16_t __attribute__((vector_size(16)));
using unsigned_lanes = uint16_t __attribute__((vector_size(16)));
constexpr uint32_t lane_count = 8;

// Bits kept of each magnitude: twelve of them sum to at most 24564, so no
// sum of the copy wraps or saturates.
constexpr uint32_t kept_bits = 11;

inline lanes load(const int16_t *p) {
  lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline lanes smaller(lanes x, lanes y) { return x < y ? x : y; }

// The low 16 bits of x * factor (x, factor >= 0).
inline lanes times(lanes x, uint16_t factor) {
  return std::bit_cast<lanes>(std::bit_cast<unsigned_lanes>(x) * factor);
}

// The copy holds h = a >> k, k a shift that brings every magnitude the
// chunk reads below 2^11. With the pulses' minimum p and the quiet sum
// Q of the copy (min and shift commute), the true pulse lies in
// [2^k p, 2^k (p + 1)) and the true quiet sum in [2^k Q, 2^k Q + 12 (2^k - 1)]:
//  - p * num >= Q + 12 makes pulse * num larger than any quiet sum: a pass;
//  - (p + 1) * num <= Q makes it smaller than any: a failure;
//  - anything between is open.
// With k = 0 the copy is exact: the pass needs p * num >= Q + 1 and the
// failure p * num <= Q, which leave nothing open. A 16-bit product is exact
// for operands up to limit = 32767 / num, and only those are compared: a p
// above it passes anyway (p * num > 32767 > Q + 12), a p + 1 above it is
// no sure failure.
// The quiet chips 1, 3 + 4, 5 + 6, 8, 10 + 11, 12 + 13, 14 + 15 come from
// the copy and its sums of neighbouring chips; the pulses 0, 2, 7, 9 from
// the minima of chips two apart.
template <uint32_t S>
void pretest(const uint32_t *a, uint32_t n, uint32_t num, uint32_t &shift, uint16_t *answers) {
  constexpr uint32_t copy_span = pretest_chunk + 16 * S + lane_count;
  alignas(16) int16_t copy[copy_span];
  alignas(16) int16_t pairs[copy_span];
  alignas(16) int16_t pulse_pairs[copy_span];
  const uint32_t steps = (n + lane_count - 1) / lane_count * lane_count;
  const uint32_t copied = steps + 16 * S;
  // The copy takes the previous chunk's shift and gathers the bits of the
  // magnitudes on the way; it is made again when that shift leaves some
  // above 11 bits, or is more than one step coarser than this chunk needs
  // (or than none, where the copy is exact and leaves nothing open).
  uint32_t any = 0;
  for (uint32_t j = 0; j < copied; ++j) {
    any |= a[j];
    copy[j] = static_cast<int16_t>(a[j] >> shift);
  }
  const auto width = static_cast<uint32_t>(std::bit_width(any));
  const uint32_t needed = width > kept_bits ? width - kept_bits : 0;
  if (needed > shift || needed + 1 < shift || (needed == 0 && shift != 0)) {
    shift = needed;
    for (uint32_t j = 0; j < copied; ++j) copy[j] = static_cast<int16_t>(a[j] >> shift);
  }
  for (uint32_t j = 0; j < steps + 14 * S; ++j) {
    const int16_t x = copy[j];
    const int16_t y = copy[j + 2 * S];
    pairs[j] = static_cast<int16_t>(x + copy[j + S]);
    pulse_pairs[j] = x < y ? x : y;
  }
  const auto limit = static_cast<int16_t>(32767 / num);
  const auto factor = static_cast<uint16_t>(num);
  auto chips = [&](uint32_t j, lanes &pulse, lanes &quiet) {
    pulse = smaller(load(pulse_pairs + j), load(pulse_pairs + j + 7 * S));
    quiet = load(copy + j + 1 * S) + load(pairs + j + 3 * S) + load(pairs + j + 5 * S) +
            load(copy + j + 8 * S) + load(pairs + j + 10 * S) + load(pairs + j + 12 * S) +
            load(pairs + j + 14 * S);
  };
  // Comparisons are strict ones, which every vector unit has.
  if (shift == 0) {
    for (uint32_t j = 0; j < steps; j += lane_count) {
      lanes pulse, quiet;
      chips(j, pulse, quiet);
      const lanes passes = (pulse > limit) | (times(pulse, factor) > quiet);
      const lanes answer = passes & int16_t{pretest_passes};
      std::memcpy(answers + j, &answer, sizeof answer);
    }
    return;
  }
  for (uint32_t j = 0; j < steps; j += lane_count) {
    lanes pulse, quiet;
    chips(j, pulse, quiet);
    // p * num >= Q + 12, and (p + 1) * num > Q (not a sure failure).
    const lanes passes = (pulse > limit) | (times(pulse, factor) > quiet + 11);
    const lanes raised = pulse + 1;
    const lanes unsure = (raised > limit) | (times(raised, factor) > quiet);
    const lanes answer = (passes & int16_t{pretest_passes}) | (~passes & unsure & int16_t{pretest_open});
    std::memcpy(answers + j, &answer, sizeof answer);
  }
}

}  // namespace

template <uint32_t S>
void pretest_whole_ratio(const uint32_t *a, uint32_t n, uint32_t num, uint32_t &shift, uint16_t *answers) {
  pretest<S>(a, n, num, shift, answers);
}

template void pretest_whole_ratio<6>(const uint32_t *, uint32_t, uint32_t, uint32_t &, uint16_t *);
template void pretest_whole_ratio<10>(const uint32_t *, uint32_t, uint32_t, uint32_t &, uint16_t *);
template void pretest_whole_ratio<12>(const uint32_t *, uint32_t, uint32_t, uint32_t &, uint16_t *);

}  // namespace trevanix
