#include "common/avx2.h"

#ifdef TREVANIX_HAVE_AVX2_KERNELS

#include "track/age_slots.h"

namespace trevanix {
namespace {

TREVANIX_AVX2 void age_kernel(address_table &table, uint32_t increment, uint32_t limit,
                              uint32_t threshold) {
  uint32_t *addresses = table.addresses;
  uint32_t *ages = table.ages;
  const uint32_t *scores = table.scores;
  static_assert(table_slots % 8 == 0);
  // AVX2 compares only signed words, so the unsigned comparisons are made
  // on values with the top bit flipped.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bias = _mm256_set1_epi32(INT32_MIN);
  const __m256i step = _mm256_set1_epi32(static_cast<int32_t>(increment));
  const __m256i biased_limit = _mm256_set1_epi32(static_cast<int32_t>(limit ^ 0x80000000u));
  const __m256i biased_threshold = _mm256_set1_epi32(static_cast<int32_t>(threshold ^ 0x80000000u));
  __m256i dropped = zero;  // minus the count, per lane
  __m256i any_expired = zero;
  for (uint32_t g = 0; g < table_slots; g += 8) {
    auto *address_slots = reinterpret_cast<__m256i *>(addresses + g);
    const __m256i address = _mm256_loadu_si256(address_slots);
    const __m256i free = _mm256_cmpeq_epi32(address, zero);
    if (static_cast<uint32_t>(_mm256_movemask_epi8(free)) == 0xFFFFFFFFu) continue;
    auto *age_slots = reinterpret_cast<__m256i *>(ages + g);
    const __m256i age = _mm256_loadu_si256(age_slots);
    const __m256i sum = _mm256_add_epi32(age, step);
    const __m256i wrapped = _mm256_cmpgt_epi32(_mm256_xor_si256(age, bias), _mm256_xor_si256(sum, bias));
    const __m256i aged = _mm256_or_si256(sum, wrapped);  // saturated
    const __m256i new_age = _mm256_or_si256(_mm256_and_si256(free, age), _mm256_andnot_si256(free, aged));
    const __m256i expired =
        _mm256_andnot_si256(free, _mm256_cmpgt_epi32(_mm256_xor_si256(new_age, bias), biased_limit));
    _mm256_storeu_si256(age_slots, new_age);
    _mm256_storeu_si256(address_slots, _mm256_andnot_si256(expired, address));
    const __m256i score = load_eight(scores + g);
    const __m256i unconfirmed = _mm256_cmpgt_epi32(biased_threshold, _mm256_xor_si256(score, bias));
    dropped = _mm256_add_epi32(dropped, _mm256_andnot_si256(unconfirmed, expired));
    any_expired = _mm256_or_si256(any_expired, expired);
  }
  __m128i four = _mm_add_epi32(_mm256_castsi256_si128(dropped), _mm256_extracti128_si256(dropped, 1));
  four = _mm_add_epi32(four, _mm_shuffle_epi32(four, 0x4E));
  four = _mm_add_epi32(four, _mm_shuffle_epi32(four, 0xB1));
  table.tracked_count += static_cast<uint32_t>(_mm_cvtsi128_si32(four));
  if (_mm256_testz_si256(any_expired, any_expired) == 0) table.filter_stale = 1;
}

}  // namespace

void age_slots_avx2(address_table &table, uint32_t increment, uint32_t limit, uint32_t threshold) {
  age_kernel(table, increment, limit, threshold);
}

}  // namespace trevanix

#endif
