#include "frontend/detect.h"

#include <cstring>

#include "common/memory.h"
#include "common/vector_path.h"
#include "frontend/detect_avx2.h"
#include "frontend/ratio_search.h"

namespace trevanix {
namespace {

// Tests positions [0, n) of a, stamping position i with first + i.
template <uint32_t S>
void scan(const detector &d, const decode_context &context, const uint32_t *a, uint32_t n,
          uint64_t first) {
#ifdef TREVANIX_HAVE_AVX2_KERNELS
  if (vector_path_in_use() == vector_path::avx2) {
    scan_avx2<S>(d, context, a, n, first);
    return;
  }
#endif
  const uint32_t num = d.ratio_num;
  const uint32_t den = d.ratio_den;
  for (uint32_t i = 0; i < n; ++i) {
    if (preamble_passes<S>(a + i, num, den)) decode_candidate<S>(context, a + i + 16 * S, first + i);
  }
}

template <uint32_t S>
void detect_block(detector &d, const decode_context &context, const uint32_t *magnitude,
                  uint32_t count, uint64_t first) {
  constexpr uint32_t window = 240 * S;
  uint32_t *carry = d.carry_window;
  std::memcpy(carry + window, magnitude, window * sizeof(uint32_t));
  scan<S>(d, context, carry, window, first);
  scan<S>(d, context, magnitude, count - window, first + window);
  std::memcpy(carry, magnitude + (count - window), window * sizeof(uint32_t));
}

template <uint32_t S>
void detect_window(detector &d, const decode_context &context, uint32_t count, uint64_t first) {
  constexpr uint32_t window = 240 * S;
  uint32_t *carry = d.carry_window;
  scan<S>(d, context, carry, count, first);
  std::memmove(carry, carry + count, window * sizeof(uint32_t));
}

}  // namespace

bool create_detector(detector &d, uint32_t chip_samples, float preamble_threshold) {
  d.chip_samples = chip_samples;
  const ratio fraction = search_ratio(ratio_target(chip_samples, preamble_threshold));
  d.ratio_num = fraction.num;
  d.ratio_den = fraction.den;
  const std::size_t window = frame_window(chip_samples);
  d.carry_window = allocate_array<uint32_t>(2 * window);
  if (d.carry_window == nullptr) return false;
  std::memset(d.carry_window, 0, window * sizeof(uint32_t));
  return true;
}

void release_detector(detector &d) { release_aligned(d.carry_window); }

void detect_preambles(detector &d, const decode_context &context, const uint32_t *magnitude,
                      uint32_t count, uint64_t first) {
  switch (d.chip_samples) {
    case 6: detect_block<6>(d, context, magnitude, count, first); break;
    case 10: detect_block<10>(d, context, magnitude, count, first); break;
    case 12: detect_block<12>(d, context, magnitude, count, first); break;
    default: break;
  }
}

void detect_in_window(detector &d, const decode_context &context, uint32_t count, uint64_t first) {
  switch (d.chip_samples) {
    case 6: detect_window<6>(d, context, count, first); break;
    case 10: detect_window<10>(d, context, count, first); break;
    case 12: detect_window<12>(d, context, count, first); break;
    default: break;
  }
}

#ifdef TREVANIX_TEST_HOOKS
namespace {

template <uint32_t S>
void list_with(vector_path path, const uint32_t *a, uint32_t n, uint32_t num, uint32_t den,
               std::vector<uint32_t> &out) {
#ifdef TREVANIX_HAVE_AVX2_KERNELS
  if (path == vector_path::avx2) {
    list_passing_avx2<S>(a, n, num, den, out);
    return;
  }
#else
  (void)path;
#endif
  for (uint32_t i = 0; i < n; ++i) {
    if (preamble_passes<S>(a + i, num, den)) out.push_back(i);
  }
}

}  // namespace

void list_passing(vector_path path, uint32_t chip_samples, const uint32_t *a, uint32_t n,
                  uint32_t num, uint32_t den, std::vector<uint32_t> &out) {
  switch (chip_samples) {
    case 6: list_with<6>(path, a, n, num, den, out); break;
    case 10: list_with<10>(path, a, n, num, den, out); break;
    case 12: list_with<12>(path, a, n, num, den, out); break;
    default: break;
  }
}
#endif

}  // namespace trevanix
