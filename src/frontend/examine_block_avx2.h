// The block examined with AVX2, conditioning and scan taking turns chunk by
// chunk: each chunk's 16-bit magnitudes are tested while still in the
// first-level cache, and the scan's arithmetic overlaps the loading of the
// next input words. The same magnitudes, filter state, candidates and
// order as conditioning the whole block and then detecting.
#pragma once

#include <cstdint>

#include "common/avx2.h"
#include "decode/decode_candidate.h"
#include "frontend/condition.h"
#include "frontend/detect.h"

#ifdef TREVANIX_HAVE_AVX2_KERNELS
namespace trevanix {

// False (nothing done) for a rate or window without a kernel.
bool examine_block_avx2(conditioner &c, detector &d, const decode_context &context,
                        const uint16_t *samples, uint32_t count, uint32_t *magnitude,
                        uint16_t *saturated, uint64_t first);

}  // namespace trevanix
#endif
