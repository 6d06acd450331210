#include "frontend/detect_avx2.h"

#include "api/parser.h"
#include "decode/decode_candidate.h"
#include "frontend/detect.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TREVANIX_HAVE_AVX2_KERNELS 1
#endif

namespace trevanix {

#ifdef TREVANIX_HAVE_AVX2_KERNELS

#define TREVANIX_AVX2 __attribute__((target("avx2")))

namespace {

TREVANIX_AVX2 inline __m256i at(const uint32_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// Bit k set when position k of the eight at a passes. Both products are
// formed in 64 bits, exact for any magnitude.
template <uint32_t S>
TREVANIX_AVX2 inline uint32_t passing_lanes(const uint32_t *a, __m256i num, __m256i den) {
  const __m256i pulse = _mm256_min_epu32(_mm256_min_epu32(at(a), at(a + 2 * S)),
                                         _mm256_min_epu32(at(a + 7 * S), at(a + 9 * S)));
  const __m256i q0 = _mm256_add_epi32(_mm256_add_epi32(at(a + 1 * S), at(a + 3 * S)),
                                      _mm256_add_epi32(at(a + 4 * S), at(a + 5 * S)));
  const __m256i q1 = _mm256_add_epi32(_mm256_add_epi32(at(a + 6 * S), at(a + 8 * S)),
                                      _mm256_add_epi32(at(a + 10 * S), at(a + 11 * S)));
  const __m256i q2 = _mm256_add_epi32(_mm256_add_epi32(at(a + 12 * S), at(a + 13 * S)),
                                      _mm256_add_epi32(at(a + 14 * S), at(a + 15 * S)));
  const __m256i quiet = _mm256_add_epi32(_mm256_add_epi32(q0, q1), q2);
  const __m256i pe = _mm256_mul_epu32(pulse, num);
  const __m256i po = _mm256_mul_epu32(_mm256_srli_epi64(pulse, 32), num);
  const __m256i qe = _mm256_mul_epu32(quiet, den);
  const __m256i qo = _mm256_mul_epu32(_mm256_srli_epi64(quiet, 32), den);
  // The products stay below 2^42, so the signed comparison is exact.
  const __m256i pass = _mm256_blend_epi32(_mm256_cmpgt_epi64(pe, qe), _mm256_cmpgt_epi64(po, qo), 0xAA);
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
}

// Calls found(i) for every position i of [0, n) that passes, in order.
template <uint32_t S, typename Found>
TREVANIX_AVX2 void scan_kernel(const uint32_t *a, uint32_t n, uint32_t num_value,
                               uint32_t den_value, Found &&found) {
  const __m256i num = _mm256_set1_epi64x(num_value);
  const __m256i den = _mm256_set1_epi64x(den_value);
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint32_t lanes = passing_lanes<S>(a + i, num, den);
    while (lanes != 0) {
      found(i + static_cast<uint32_t>(__builtin_ctz(lanes)));
      lanes &= lanes - 1;
    }
  }
  for (; i < n; ++i) {
    if (preamble_passes<S>(a + i, num_value, den_value)) found(i);
  }
}

}  // namespace

template <uint32_t S>
void scan_avx2(adsb_parser &parser, const uint32_t *a, uint32_t n, uint64_t first) {
  scan_kernel<S>(a, n, parser.ratio_num, parser.ratio_den, [&](uint32_t i) {
    decode_candidate<S>(parser, a + i + 16 * S, first + i);
  });
}

template <uint32_t S>
void list_passing_avx2(const uint32_t *a, uint32_t n, uint32_t num, uint32_t den,
                       std::vector<uint32_t> &out) {
  scan_kernel<S>(a, n, num, den, [&](uint32_t i) { out.push_back(i); });
}

#else

template <uint32_t S>
void scan_avx2(adsb_parser &, const uint32_t *, uint32_t, uint64_t) {}
template <uint32_t S>
void list_passing_avx2(const uint32_t *, uint32_t, uint32_t, uint32_t, std::vector<uint32_t> &) {}

#endif

template void scan_avx2<6>(adsb_parser &, const uint32_t *, uint32_t, uint64_t);
template void scan_avx2<10>(adsb_parser &, const uint32_t *, uint32_t, uint64_t);
template void scan_avx2<12>(adsb_parser &, const uint32_t *, uint32_t, uint64_t);
template void list_passing_avx2<6>(const uint32_t *, uint32_t, uint32_t, uint32_t, std::vector<uint32_t> &);
template void list_passing_avx2<10>(const uint32_t *, uint32_t, uint32_t, uint32_t, std::vector<uint32_t> &);
template void list_passing_avx2<12>(const uint32_t *, uint32_t, uint32_t, uint32_t, std::vector<uint32_t> &);

}  // namespace trevanix
