#include "common/avx2.h"

#ifdef TREVANIX_HAVE_AVX2_KERNELS

#include <cstring>

#include "frontend/condition_avx2.h"
#include "frontend/detect_avx2.h"
#include "frontend/examine_block_avx2.h"

namespace trevanix {
namespace {

// Samples conditioned per turn (a multiple of 64, as conditioning steps
// take them).
constexpr uint32_t turn = 1024;

template <uint32_t S>
TREVANIX_AVX2 void examine_in_turns(block_conditioning &b, detector &d, const decode_context &context, uint64_t first) {
  constexpr uint32_t window = 240 * S;
  const uint32_t count = b.count;
  uint32_t *carry = d.carry_window;
  bool carry_scanned = false;
  uint32_t scanned = 0;  // the block's own positions tested so far
  while (b.done < count) {
    condition_until_avx2(b, b.done + turn < count ? b.done + turn : count);
    // The next turn's words are on their way while this one is tested.
    const uint32_t ahead = count - b.done < turn ? count - b.done : turn;
    for (uint32_t k = 0; k < ahead; k += 32) {
      _mm_prefetch(reinterpret_cast<const char *>(b.samples + b.done + k), _MM_HINT_T0);
    }
    // The carried tail's positions first, once the block's start that
    // their windows reach into is there.
    if (!carry_scanned) {
      if (b.done < window) continue;
      std::memcpy(carry + window, b.out, window * sizeof(uint32_t));
      scan_avx2<S>(d, context, carry, window, first);
      carry_scanned = true;
    }
    // Then each position whose whole window is conditioned, in steps of
    // sixteen until the last.
    const uint32_t ready = b.done == count ? count - window : (b.done - window) / 16 * 16;
    if (ready > scanned) {
      scan_saturated_avx2<S>(d, context, b.out + scanned, b.saturated + scanned, ready - scanned,
                             first + window + scanned);
      scanned = ready;
    }
  }
  std::memcpy(carry, b.out + (count - window), window * sizeof(uint32_t));
}

}  // namespace

bool examine_block_avx2(conditioner &c, detector &d, const decode_context &context,
                        const uint16_t *samples, uint32_t count, uint32_t *magnitude,
                        uint16_t *saturated, uint64_t first) {
  if (!has_detector(d.chip_samples)) return false;
  block_conditioning b;
  if (!begin_block_avx2(b, c, samples, count, magnitude, saturated)) return false;
  switch (d.chip_samples) {
    case 6: examine_in_turns<6>(b, d, context, first); break;
    case 10: examine_in_turns<10>(b, d, context, first); break;
    default: examine_in_turns<12>(b, d, context, first); break;
  }
  finish_block_avx2(b);
  return true;
}

}  // namespace trevanix

#endif
