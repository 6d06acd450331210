// The plain conditioning filter for a chunk of 12-bit words in 16-bit lanes
// of portable vector code (SSE2, NEON and the like): eight rectified values
// a step, with the window sums widened to 32 bits only at the end.
#pragma once

#include <cstdint>

namespace trevanix {

// Samples per chunk, at most.
constexpr uint32_t narrow_chunk = 1024;

// The chunk x[0 .. n), n <= narrow_chunk, with the arrays of the plain
// chunked filter (condition.cpp): v[0 .. 6) the centred samples before the
// chunk and r[0 .. W) the rectified values before it. Writes out[0 .. n)
// and, of v[6 + i] and r[W + i], those of the chunk's last six and last W
// samples (all the next chunk reads). Returns false, writing nothing, unless
// every word is below 4096, the six samples before are of 12-bit words and
// the rectified values the window reads (r[1 .. W)) are below 2^15.
template <uint32_t W>
bool condition_chunk_narrow(const uint16_t *x, uint32_t n, int32_t *v, uint32_t *r, uint32_t *out);

extern template bool condition_chunk_narrow<3>(const uint16_t *, uint32_t, int32_t *, uint32_t *, uint32_t *);
extern template bool condition_chunk_narrow<7>(const uint16_t *, uint32_t, int32_t *, uint32_t *, uint32_t *);
extern template bool condition_chunk_narrow<9>(const uint16_t *, uint32_t, int32_t *, uint32_t *, uint32_t *);

}  // namespace trevanix
