/*
 * Sums, for eight adjacent start positions at once, the absolute differences of magnitudes S
 * apart, in two passes of 56 bits. The second pass starts from the sums the first left in
 * short_frame, so the calls must come in that order and on the same m. Either an AVX2 kernel or a
 * plain loop is compiled in, with equal results.
 */
#include "decode/neighbour_contrast.h"

#include "frontend/avx2_kernels.h"

namespace trevanix {

#ifdef TREVANIX_HAVE_AVX2_KERNELS

namespace {

TREVANIX_AVX2 inline __m256i at(const uint32_t *p) { return load_eight(p); }

// |a - b| as max - min: exact for any 32-bit values.
TREVANIX_AVX2 inline __m256i distance(__m256i a, __m256i b) {
  return _mm256_sub_epi32(_mm256_max_epu32(a, b), _mm256_min_epu32(a, b));
}

// sum + the contrasts of bits from .. from + 55, two chains side by side.
template <uint32_t S, uint32_t from>
TREVANIX_AVX2 inline __m256i add_contrasts(const uint32_t *m, __m256i sum) {
  // Separate sums for alternate bits keep one addition from waiting on the other; wrapping
  // addition makes their order irrelevant.
  __m256i odd = _mm256_setzero_si256();
  for (uint32_t k = from; k < from + 56; k += 2) {
    // With S = 6 and k = 1, lane 0 compares m[12] with m[18] and lane 7 compares m[19] with m[25].
    sum = _mm256_add_epi32(sum, distance(at(m + 2 * S * k), at(m + 2 * S * k + S)));
    odd = _mm256_add_epi32(odd, distance(at(m + 2 * S * (k + 1)), at(m + 2 * S * (k + 1) + S)));
  }
  return _mm256_add_epi32(sum, odd);
}

template <uint32_t S>
TREVANIX_AVX2 void measure_kernel(const uint32_t *m, uint32_t from_bit, neighbour_contrasts &out) {
  if (from_bit == 0) {
    const __m256i sum = add_contrasts<S, 0>(m, _mm256_setzero_si256());
    _mm256_store_si256(reinterpret_cast<__m256i *>(out.short_frame), sum);
  } else {
    // The aligned load and stores rely on the alignas(32) of both arrays.
    const __m256i first = _mm256_load_si256(reinterpret_cast<const __m256i *>(out.short_frame));
    _mm256_store_si256(reinterpret_cast<__m256i *>(out.long_frame), add_contrasts<S, 56>(m, first));
  }
}

}  // namespace

template <uint32_t S>
void measure_neighbour_contrasts(const uint32_t *m, uint32_t from_bit, neighbour_contrasts &out) {
  measure_kernel<S>(m, from_bit, out);
}

#else

template <uint32_t S>
void measure_neighbour_contrasts(const uint32_t *m, uint32_t from_bit, neighbour_contrasts &out) {
  for (uint32_t lane = 0; lane < 8; ++lane) {
    uint32_t sum = from_bit == 0 ? 0 : out.short_frame[lane];
    for (uint32_t k = from_bit; k < from_bit + 56; ++k) {
      const uint32_t a = m[lane + 2 * S * k];
      const uint32_t b = m[lane + 2 * S * k + S];
      sum += a > b ? a - b : b - a;
    }
    (from_bit == 0 ? out.short_frame : out.long_frame)[lane] = sum;
  }
}

#endif

// The header declares these extern, so their code must be emitted here.
template void measure_neighbour_contrasts<6>(const uint32_t *, uint32_t, neighbour_contrasts &);
template void measure_neighbour_contrasts<10>(const uint32_t *, uint32_t, neighbour_contrasts &);
template void measure_neighbour_contrasts<12>(const uint32_t *, uint32_t, neighbour_contrasts &);

}  // namespace trevanix
