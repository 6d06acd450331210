// The contrasts of eight neighbouring candidate positions at once: the sum
// over a frame's bits of |m[2 * S * k] - m[2 * S * k + S]| for the
// positions m + 0 .. m + 7, read as eight-wide rows of the magnitudes.
#pragma once

#include <cstdint>

namespace trevanix {

struct neighbour_contrasts {
  alignas(32) uint32_t short_frame[8];  // over bits 0 .. 55
  alignas(32) uint32_t long_frame[8];   // over bits 0 .. 111
};

// from_bit 0 fills short_frame; from_bit 56 then fills long_frame from it.
// m[0 .. 224 * S + 7] must be readable. Uses AVX2: only for the AVX2 path.
template <uint32_t S>
void measure_neighbour_contrasts(const uint32_t *m, uint32_t from_bit, neighbour_contrasts &out);

extern template void measure_neighbour_contrasts<6>(const uint32_t *, uint32_t, neighbour_contrasts &);
extern template void measure_neighbour_contrasts<10>(const uint32_t *, uint32_t, neighbour_contrasts &);
extern template void measure_neighbour_contrasts<12>(const uint32_t *, uint32_t, neighbour_contrasts &);

}  // namespace trevanix
