// Preamble detection: tests every position of the magnitude stream, once,
// for the four-pulse Mode S preamble, and has each candidate decoded with
// its timestamp (first pulse + 240 * S).
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/frontend_path.h"

struct adsb_parser;

namespace trevanix {

// True for the rates with a detector: S = 6, 10, 12.
constexpr bool has_detector(uint32_t chip_samples) {
  return chip_samples == 6 || chip_samples == 10 || chip_samples == 12;
}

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

// A block of count >= 240 * S magnitudes: tests the carried tail of the
// stream joined to the block's start, then the block in place, and carries
// the block's last 240 * S magnitudes over. Advances sample_count by count.
void detect_preambles(adsb_parser &parser, const uint32_t *magnitude, uint32_t count);

// A piece of count <= 240 * S magnitudes already placed right after the
// carried tail (carry_window[240 * S ...]): tests the count positions whose
// whole window has now arrived and keeps the stream's last 240 * S
// magnitudes as the new tail. Advances sample_count by count.
void detect_in_window(adsb_parser &parser, uint32_t count);

}  // namespace trevanix

namespace trevanix {

// The positions of [0, n) of a that pass the test, in order, as the scan of
// the given path finds them (for tests and benchmarks; a path the CPU lacks
// must not be asked for). As in the scans themselves, every position's
// whole window must be readable: a[0 .. n + 240 * S - 1).
void list_passing(frontend_path path, uint32_t chip_samples, const uint32_t *a, uint32_t n,
                  uint32_t num, uint32_t den, std::vector<uint32_t> &out);

}  // namespace trevanix
