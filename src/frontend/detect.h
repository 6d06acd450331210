// Preamble detection: tests every position of the magnitude stream, once,
// for the four-pulse Mode S preamble, and has each candidate decoded with
// its timestamp (first pulse + 240 * S).
#pragma once

#include <cstdint>

#include "decode/decode_candidate.h"

namespace trevanix {

// True for the rates with a detector: S = 6, 10, 12.
constexpr bool has_detector(uint32_t chip_samples) {
  return chip_samples == 6 || chip_samples == 10 || chip_samples == 12;
}

// Samples of a preamble plus a 112-bit frame: the window each candidate needs.
constexpr uint32_t frame_window(uint32_t chip_samples) { return 240 * chip_samples; }

// The detector's state: the tail of the stream carried across blocks, and
// the preamble ratio.
struct detector {
  uint32_t *carry_window;  // 480 * S: the stream's last 240 * S magnitudes, then room for as many more
  uint32_t chip_samples;
  uint32_t ratio_num;  // preamble ratio, each 1..1000
  uint32_t ratio_den;
};

// The ratio from the threshold and the carry window, whose first half (the
// tail of the stream before its first block) is zero; every call fills the
// second half before reading it. False when the window cannot be had.
bool create_detector(detector &d, uint32_t chip_samples, float preamble_threshold);
void release_detector(detector &d);

// The preamble test at a: the weakest of the four pulses times num/den must
// exceed the sum of the twelve quiet chips. Products are 64-bit, so the test
// is exact for any 16-bit input.
template <uint32_t S>
inline bool preamble_passes(const uint32_t *a, uint32_t num, uint32_t den) {
  uint32_t pulse = a[0] < a[2 * S] ? a[0] : a[2 * S];
  const uint32_t late = a[7 * S] < a[9 * S] ? a[7 * S] : a[9 * S];
  pulse = pulse < late ? pulse : late;
  const uint32_t quiet = a[1 * S] + a[3 * S] + a[4 * S] + a[5 * S] + a[6 * S] + a[8 * S] +
                         a[10 * S] + a[11 * S] + a[12 * S] + a[13 * S] + a[14 * S] + a[15 * S];
  return static_cast<uint64_t>(pulse) * num > static_cast<uint64_t>(quiet) * den;
}

// A block of count >= 240 * S magnitudes whose first sample has timestamp
// `first`: tests the carried tail of the stream joined to the block's
// start, then the block in place, and carries the block's last 240 * S
// magnitudes over. Rates without a detector do nothing.
void detect_preambles(detector &d, const decode_context &context, const uint32_t *magnitude,
                      uint32_t count, uint64_t first);

// A piece of count <= 240 * S magnitudes already placed right after the
// carried tail (carry_window[240 * S ...]), its first sample at `first`:
// tests the count positions whose whole window has now arrived and keeps
// the stream's last 240 * S magnitudes as the new tail.
void detect_in_window(detector &d, const decode_context &context, uint32_t count, uint64_t first);

}  // namespace trevanix

#ifdef TREVANIX_TEST_HOOKS
#include <vector>

#include "common/vector_path.h"

namespace trevanix {

// The positions of [0, n) of a that pass the test, in order, as the scan of
// the given path finds them (a path the CPU lacks must not be asked for).
// As in the scans themselves, every position's whole window must be
// readable: a[0 .. n + 240 * S - 1).
void list_passing(vector_path path, uint32_t chip_samples, const uint32_t *a, uint32_t n,
                  uint32_t num, uint32_t den, std::vector<uint32_t> &out);

// The same list from the plain scan's earlier form, which tested each
// position in 32-bit lanes: the reference the plain scan is held to.
void list_passing_reference(uint32_t chip_samples, const uint32_t *a, uint32_t n, uint32_t num,
                            uint32_t den, std::vector<uint32_t> &out);

}  // namespace trevanix
#endif
