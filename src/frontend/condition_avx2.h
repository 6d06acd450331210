// The conditioning filter with AVX2, for whole blocks. Gives exactly the
// plain loop's magnitudes and leaves the filter state (the newest ring
// entries, both sums and the ring position) as the plain loop would.
#pragma once

#include <cstdint>

#include "common/avx2.h"
#include "frontend/condition.h"

#ifdef TREVANIX_HAVE_AVX2_KERNELS
namespace trevanix {

// False when the window length has no kernel; the caller then runs the
// plain loop.
bool condition_samples_avx2(conditioner &c, const uint16_t *samples, uint32_t count, uint32_t *out);

}  // namespace trevanix
#endif
