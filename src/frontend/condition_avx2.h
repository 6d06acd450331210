// The conditioning filter with AVX2. Gives exactly the plain loop's
// magnitudes and leaves the filter state (the newest ring entries, both
// sums and the ring position) as the plain loop would. A block may be
// conditioned in several steps, so that each stretch can be examined while it
// is still in the first-level cache.
#pragma once

#include <cstdint>

#include "common/avx2.h"
#include "frontend/condition.h"

#ifdef TREVANIX_HAVE_AVX2_KERNELS
namespace trevanix {

// One block on its way through the filter.
struct block_conditioning {
  conditioner *filter;
  const uint16_t *samples;
  uint32_t count;
  uint32_t done;        // samples conditioned so far
  uint32_t *out;        // M_t of each sample
  uint16_t *saturated;  // min(M_t, 65535) of each, or null when not wanted
  __m256i rect_before;  // the newest sixteen rectified values, oldest first
  __m256i rect_last;
  uint32_t pad;  // zeros the final step took after the block's end
  alignas(32) uint16_t head_words[8 + 64];  // the six words before the block, then its first ones
};

// Starts a block of count > 0 samples. False when the window length has no
// kernel; the caller then runs the plain loop.
bool begin_block_avx2(block_conditioning &b, conditioner &c, const uint16_t *samples, uint32_t count,
                      uint32_t *out, uint16_t *saturated);

// Conditions samples [done, end): end is count or a multiple of 64 above
// done.
void condition_until_avx2(block_conditioning &b, uint32_t end);

// After the last sample: the filter state the plain loop would leave.
void finish_block_avx2(block_conditioning &b);

// A whole block in one go; false as begin_block_avx2.
bool condition_samples_avx2(conditioner &c, const uint16_t *samples, uint32_t count, uint32_t *out);

}  // namespace trevanix
#endif
