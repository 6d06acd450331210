/*
 * Tries the AVX2 routine that conditions and scans in turns, and otherwise conditions the whole
 * block before scanning it.
 */
#include "frontend/examine_block.h"

#include "common/vector_path.h"
#include "frontend/examine_block_avx2.h"

namespace trevanix {

void examine_block(conditioner &c, detector &d, const decode_context &context, const uint16_t *samples,
                   uint32_t count, uint32_t *magnitude, uint16_t *saturated, uint64_t first) {
#ifdef TREVANIX_HAVE_AVX2_KERNELS
  // A false return has done nothing, so the plain steps below can start from the same samples.
  if (vector_path_in_use() == vector_path::avx2 && saturated != nullptr &&
      examine_block_avx2(c, d, context, samples, count, magnitude, saturated, first)) {
    return;
  }
#else
  (void)saturated;
#endif
  condition_samples(c, samples, count, magnitude);
  if (has_detector(d.chip_samples)) detect_preambles(d, context, magnitude, count, first);
}

}  // namespace trevanix
