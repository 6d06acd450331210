#include "frontend/condition_avx2.h"

#include <cstring>
#include <utility>

#include "api/parser.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TREVANIX_HAVE_AVX2_KERNELS 1
#endif

namespace trevanix {

#ifdef TREVANIX_HAVE_AVX2_KERNELS
namespace {

#define TREVANIX_AVX2 __attribute__((target("avx2")))

// The filter's closed form, which the running sums of the plain loop equal
// exactly: r_t = |6 x_(t-3) - (x_(t-5) + ... + x_t)| over the raw words (the
// mid-scale offset cancels), M_t = r_(t-W+1) + ... + r_t. Every value fits
// in 32 bits for any 16-bit word. Eight samples per step; the earlier
// samples each one needs come from the previous step's vector by shifting
// across the two registers, so nothing is stored but the output.

// The eight values k places back from cur, given prev (the eight before
// cur) and mid (prev's upper half followed by cur's lower half).
template <int K>
TREVANIX_AVX2 inline __m256i back(__m256i prev, __m256i mid, __m256i cur) {
  if constexpr (K == 0) return cur;
  else if constexpr (K < 4) return _mm256_alignr_epi8(cur, mid, 16 - 4 * K);
  else if constexpr (K == 4) return mid;
  else if constexpr (K < 8) return _mm256_alignr_epi8(mid, prev, 32 - 4 * K);
  else return prev;
}

TREVANIX_AVX2 inline __m256i halves(__m256i prev, __m256i cur) {
  return _mm256_permute2x128_si256(prev, cur, 0x21);
}

TREVANIX_AVX2 inline __m256i rectified(__m256i prev, __m256i cur) {
  const __m256i mid = halves(prev, cur);
  const __m256i m = back<3>(prev, mid, cur);
  const __m256i d = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_add_epi32(cur, back<1>(prev, mid, cur)),
                       _mm256_add_epi32(back<2>(prev, mid, cur), m)),
      _mm256_add_epi32(mid, back<5>(prev, mid, cur)));
  const __m256i m2 = _mm256_add_epi32(m, m);
  const __m256i m6 = _mm256_add_epi32(m2, _mm256_add_epi32(m2, m2));
  return _mm256_abs_epi32(_mm256_sub_epi32(m6, d));
}

template <int... K>
TREVANIX_AVX2 inline __m256i window_of(__m256i prev, __m256i cur, std::integer_sequence<int, K...>) {
  const __m256i mid = halves(prev, cur);
  __m256i sum = cur;
  ((sum = _mm256_add_epi32(sum, back<K + 1>(prev, mid, cur))), ...);
  return sum;
}

template <uint32_t W>
TREVANIX_AVX2 inline __m256i window_sum(__m256i prev, __m256i cur) {
  return window_of(prev, cur, std::make_integer_sequence<int, static_cast<int>(W) - 1>{});
}

TREVANIX_AVX2 inline __m256i words_at(const uint16_t *p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

template <uint32_t W>
TREVANIX_AVX2 void condition_block(adsb_parser &p, const uint16_t *samples, uint32_t count,
                                   uint32_t *out) {
  static_assert(W >= 1 && W <= 9);
  // The stream before this block: the newest six centred samples and W
  // rectified values sit at ring_pos, oldest first.
  const uint32_t pos = p.ring_pos;
  alignas(32) int32_t word_history[8] = {};
  alignas(32) int32_t rect_history[16] = {};
  for (uint32_t k = 0; k < 6; ++k) word_history[2 + k] = p.raw_history[pos + k] + 2048;
  for (uint32_t k = 0; k < W; ++k) rect_history[16 - W + k] = static_cast<int32_t>(p.rect_history[pos + k]);
  __m256i x_prev = _mm256_load_si256(reinterpret_cast<const __m256i *>(word_history));
  __m256i r_prev = _mm256_load_si256(reinterpret_cast<const __m256i *>(rect_history + 8));

  __m256i x_before = _mm256_setzero_si256();
  __m256i r_before = _mm256_setzero_si256();
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i x = words_at(samples + i);
    const __m256i r = rectified(x_prev, x);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), window_sum<W>(r_prev, r));
    x_before = x_prev;
    r_before = r_prev;
    x_prev = x;
    r_prev = r;
  }
  // The last few samples, padded to a whole step; the padding reaches no
  // output that is kept.
  const uint32_t rest = count - i;
  if (rest != 0) {
    alignas(16) uint16_t words[8] = {};
    std::memcpy(words, samples + i, rest * sizeof(uint16_t));
    const __m256i x = words_at(words);
    const __m256i r = rectified(x_prev, x);
    alignas(32) uint32_t tail[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(tail), window_sum<W>(r_prev, r));
    std::memcpy(out + i, tail, rest * sizeof(uint32_t));
    x_before = x_prev;
    r_before = r_prev;
    x_prev = x;
    r_prev = r;
  }

  // The state the plain loop would leave: the position moves on by count
  // modulo the segment, and the newest entries sit there. The last 16
  // words and rectified values end `pad` entries after the block's end.
  const uint32_t pad = rest != 0 ? 8 - rest : 0;
  alignas(32) int32_t last_words[16];
  alignas(32) int32_t last_rect[16];
  _mm256_store_si256(reinterpret_cast<__m256i *>(last_words), x_before);
  _mm256_store_si256(reinterpret_cast<__m256i *>(last_words + 8), x_prev);
  _mm256_store_si256(reinterpret_cast<__m256i *>(last_rect), r_before);
  _mm256_store_si256(reinterpret_cast<__m256i *>(last_rect + 8), r_prev);
  const uint32_t segment = p.ring_span * 999;
  const uint32_t end = static_cast<uint32_t>((static_cast<uint64_t>(pos) + count) % segment);
  int32_t dc = 0;
  for (uint32_t k = 0; k < 6; ++k) {
    const int32_t v = last_words[16 - pad - 6 + k] - 2048;
    p.raw_history[end + k] = v;
    dc += v;
  }
  uint32_t mag = 0;
  for (uint32_t k = 0; k < W; ++k) {
    const auto r = static_cast<uint32_t>(last_rect[16 - pad - W + k]);
    p.rect_history[end + k] = r;
    mag += r;
  }
  p.ring_pos = end;
  p.dc_sum = dc;
  p.mag_sum = mag;
}

}  // namespace
#endif

}  // namespace trevanix

namespace trevanix {

bool condition_block_avx2(adsb_parser &parser, const uint16_t *samples, uint32_t count,
                          uint32_t *out) {
#ifdef TREVANIX_HAVE_AVX2_KERNELS
  if (parser.dc_len != dc_window) return false;
  if (count == 0) return true;
  switch (parser.mag_len) {
    case 3: condition_block<3>(parser, samples, count, out); return true;
    case 7: condition_block<7>(parser, samples, count, out); return true;
    case 9: condition_block<9>(parser, samples, count, out); return true;
    default: return false;
  }
#else
  (void)parser;
  (void)samples;
  (void)count;
  (void)out;
  return false;
#endif
}

}  // namespace trevanix
