// The plain scan's slicer of neighbouring candidates: eight positions
// m + 0 .. m + 7 at once, each bit of the eight frames from one comparison
// of eight-wide rows of the magnitudes, in portable vector code (SSE2, NEON
// and the like).
#pragma once

#include <cstdint>

namespace trevanix {

// What decode_candidate would slice at m + k, for the lanes a judgement
// reads: returns the lanes of `lanes` (below 256) whose format is not
// discarded at once, and for those frames[k] holds bytes 0-6 as sliced,
// and bytes 7-13 too unless every lane returned has a format judged on its
// first 56 bits (those bytes are then 0; bytes 14 and 15 are padding).
// Returns 0, with frames untouched, when no lane is left. Magnitudes below
// 2^31 (conditioning gives at most 2^22); m[0 .. 224 * S + 7] readable.
template <uint32_t S>
uint32_t slice_neighbours(const uint32_t *m, uint32_t lanes, uint8_t (&frames)[8][16]);

extern template uint32_t slice_neighbours<6>(const uint32_t *, uint32_t, uint8_t (&)[8][16]);
extern template uint32_t slice_neighbours<10>(const uint32_t *, uint32_t, uint8_t (&)[8][16]);
extern template uint32_t slice_neighbours<12>(const uint32_t *, uint32_t, uint8_t (&)[8][16]);

}  // namespace trevanix
