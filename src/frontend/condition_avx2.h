// The conditioning filter with AVX2, for whole blocks. Gives exactly the
// plain loop's magnitudes and leaves the filter state (the newest ring
// entries, both sums and the ring position) as the plain loop would.
#pragma once

#include <cstdint>

struct adsb_parser;

namespace trevanix {

// False when this build has no AVX2 code or the window length has no
// kernel; the caller then runs the plain loop.
bool condition_block_avx2(adsb_parser &parser, const uint16_t *samples, uint32_t count,
                          uint32_t *out);

}  // namespace trevanix
