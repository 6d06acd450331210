// The AVX2 kernels of the group decoder (decode_neighbours): eight
// neighbouring candidate positions m + 0 .. m + 7 at once, read as
// eight-wide rows of the magnitudes. Compiled only where AVX2 kernels are.
#pragma once

#include <cstdint>

#include "common/avx2.h"

#ifdef TREVANIX_HAVE_AVX2_KERNELS

namespace trevanix {

// frames[k] receives the 14 bytes decode_candidate would slice at m + k
// (bytes 14 and 15 are padding). m[0 .. 224 * S + 7] must be readable.
template <uint32_t S>
void slice_eight_avx2(const uint32_t *m, uint8_t (&frames)[8][16]);

// The lanes of a sliced group: those left to judge, and the repeats, lanes
// k >= 1 whose 14 bytes in frames equal lane k - 1's.
struct group_lanes {
  uint32_t kept;
  uint32_t repeats;
};

// What a group decode needs of slice_eight: keeps the lanes of `lanes`
// (below 256) whose format is not discarded at once, and for those
// frames[k] holds bytes 0-7 as slice_eight gives them, and bytes 8-13 too
// unless every lane kept has a format judged on its first 56 bits (those
// bytes are then 0). Keeps none, with frames untouched and no repeats, when
// no lane is left.
template <uint32_t S>
group_lanes slice_group_avx2(const uint32_t *m, uint32_t lanes, uint8_t (&frames)[8][16]);

// The contrasts: the sum over a frame's bits of
// |m[2 * S * k] - m[2 * S * k + S]| for each of the eight positions.
struct neighbour_contrasts {
  alignas(32) uint32_t short_frame[8];  // over bits 0 .. 55
  alignas(32) uint32_t long_frame[8];   // over bits 0 .. 111
};

// from_bit 0 fills short_frame; from_bit 56 then fills long_frame from it.
template <uint32_t S>
void measure_neighbour_contrasts_avx2(const uint32_t *m, uint32_t from_bit, neighbour_contrasts &out);

#define TREVANIX_NEIGHBOUR_KERNELS(S)                                                           \
  extern template void slice_eight_avx2<S>(const uint32_t *, uint8_t (&)[8][16]);              \
  extern template group_lanes slice_group_avx2<S>(const uint32_t *, uint32_t, uint8_t (&)[8][16]); \
  extern template void measure_neighbour_contrasts_avx2<S>(const uint32_t *, uint32_t,          \
                                                           neighbour_contrasts &);
TREVANIX_NEIGHBOUR_KERNELS(6)
TREVANIX_NEIGHBOUR_KERNELS(10)
TREVANIX_NEIGHBOUR_KERNELS(12)
#undef TREVANIX_NEIGHBOUR_KERNELS

}  // namespace trevanix

#endif
