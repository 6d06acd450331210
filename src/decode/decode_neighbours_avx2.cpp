#include "common/avx2.h"

#ifdef TREVANIX_HAVE_AVX2_KERNELS

#include "decode/decode_neighbours_avx2.h"
#include "decode/formats.h"

namespace trevanix {
namespace {

TREVANIX_AVX2 inline __m256i at(const uint32_t *p) { return load_eight(p); }

// Bytes first .. first + 3 (only those below 14) of each lane's frame, in
// memory order from the lowest byte of the lane. Bit b of a byte is the
// comparison of its two chips, 0 or -1; the four bytes' comparisons are
// packed to 8-bit values and shifted in side by side, bytes 0-3 of lanes
// 0-3 and of lanes 4-7 in the two halves, and a shuffle puts each lane's
// four bytes in its own 32-bit lane. Registers only, so no byte store is
// read back as a wider word.
template <uint32_t S>
TREVANIX_AVX2 inline __m256i slice_lane_word(const uint32_t *m, uint32_t first) {
  const uint32_t *bytes = m + first * 16 * S;
  const bool four = first + 2 < 14;
  __m256i value = _mm256_setzero_si256();
  for (uint32_t b = 0; b < 8; ++b) {
    auto chip_order = [&](uint32_t s) TREVANIX_AVX2 {
      const uint32_t *bit = bytes + s * 16 * S + 2 * S * b;
      return _mm256_cmpgt_epi32(at(bit), at(bit + S));
    };
    const __m256i low = _mm256_packs_epi32(chip_order(0), chip_order(1));
    const __m256i high = four ? _mm256_packs_epi32(chip_order(2), chip_order(3)) : _mm256_setzero_si256();
    value = _mm256_sub_epi8(_mm256_add_epi8(value, value), _mm256_packs_epi16(low, high));
  }
  // Byte 4 * s + l of each half (byte s of lane l) to byte 4 * l + s.
  const __m256i to_lanes = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8,
                                            12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  return _mm256_shuffle_epi8(value, to_lanes);
}

// Slices the frames of the eight neighbouring candidates whose first data
// chips are m[0] .. m[7] at once, one vector per bit: frames[k] holds what
// decode_candidate would slice at m + k (bytes 14 and 15 are padding). Bit
// b of each lane's frame is m[2 * S * b] > m[2 * S * b + S]; magnitudes
// stay below 2^31 (conditioning gives at most 2^22), so the signed
// comparison is the unsigned one.
TREVANIX_AVX2 inline void transpose_into(__m256i w0, __m256i w1, __m256i w2, __m256i w3,
                                         uint8_t (&frames)[8][16]);

template <uint32_t S>
TREVANIX_AVX2 void slice_eight(const uint32_t *m, uint8_t (&frames)[8][16]) {
  transpose_into(slice_lane_word<S>(m, 0), slice_lane_word<S>(m, 4), slice_lane_word<S>(m, 8),
                 slice_lane_word<S>(m, 12), frames);
}

// Four words per lane, each the frame's next four bytes; transposing the
// 4 x 8 words puts each candidate's sixteen bytes together.
TREVANIX_AVX2 inline void transpose_into(__m256i w0, __m256i w1, __m256i w2, __m256i w3,
                                         uint8_t (&frames)[8][16]) {
  // Lanes 0, 1, 4, 5 and 2, 3, 6, 7 of the words, interleaved.
  const __m256i a01 = _mm256_unpacklo_epi32(w0, w1);
  const __m256i b01 = _mm256_unpackhi_epi32(w0, w1);
  const __m256i a23 = _mm256_unpacklo_epi32(w2, w3);
  const __m256i b23 = _mm256_unpackhi_epi32(w2, w3);
  const __m256i k04 = _mm256_unpacklo_epi64(a01, a23);  // candidates 0 and 4
  const __m256i k15 = _mm256_unpackhi_epi64(a01, a23);  // 1 and 5
  const __m256i k26 = _mm256_unpacklo_epi64(b01, b23);  // 2 and 6
  const __m256i k37 = _mm256_unpackhi_epi64(b01, b23);  // 3 and 7
  auto put = [&frames](uint32_t k, __m256i two) TREVANIX_AVX2 {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(frames[k]), _mm256_castsi256_si128(two));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(frames[k + 4]), _mm256_extracti128_si256(two, 1));
  };
  put(0, k04);
  put(1, k15);
  put(2, k26);
  put(3, k37);
}

// The lanes of `lanes` whose format bit is set in `formats`, from the
// lanes' byte 0 (low byte of each 32-bit lane).
TREVANIX_AVX2 inline uint32_t lanes_in(__m256i byte0, uint32_t formats) {
  const __m256i df = _mm256_srli_epi32(byte0, 3);
  const __m256i in = _mm256_sllv_epi32(_mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(formats)), df), _mm256_set1_epi32(31));
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(in)));
}

// slice_eight for the lanes a group decode needs: none when every lane's
// format is discarded at once, bytes 0-7 only when every other lane's
// format is judged on its first 56 bits.
// The lanes k >= 1 whose word equals lane k - 1's, as a comparison mask.
TREVANIX_AVX2 inline __m256i same_as_lane_below(__m256i word) {
  const __m256i below = _mm256_permutevar8x32_epi32(word, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
  return _mm256_cmpeq_epi32(word, below);
}

template <uint32_t S>
TREVANIX_AVX2 group_lanes slice_group(const uint32_t *m, uint32_t lanes, uint8_t (&frames)[8][16]) {
  const __m256i w0 = slice_lane_word<S>(m, 0);
  const __m256i byte0 = _mm256_and_si256(w0, _mm256_set1_epi32(0xFF));
  lanes &= ~lanes_in(byte0, discarded_formats);
  if (lanes == 0) return {0, 0};
  const __m256i w1 = slice_lane_word<S>(m, 4);
  const bool short_only = (lanes & ~lanes_in(byte0, short_only_formats)) == 0;
  const __m256i w2 = short_only ? _mm256_setzero_si256() : slice_lane_word<S>(m, 8);
  const __m256i w3 = short_only ? _mm256_setzero_si256() : slice_lane_word<S>(m, 12);
  transpose_into(w0, w1, w2, w3, frames);
  const __m256i same = _mm256_and_si256(_mm256_and_si256(same_as_lane_below(w0), same_as_lane_below(w1)),
                                        _mm256_and_si256(same_as_lane_below(w2), same_as_lane_below(w3)));
  const auto repeats = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(same))) & 0xFEu;
  return {lanes, repeats};
}

// |a - b| as max - min: exact for any 32-bit values.
TREVANIX_AVX2 inline __m256i distance(__m256i a, __m256i b) {
  return _mm256_sub_epi32(_mm256_max_epu32(a, b), _mm256_min_epu32(a, b));
}

// sum + the contrasts of bits from .. from + 55, two chains side by side.
template <uint32_t S, uint32_t from>
TREVANIX_AVX2 inline __m256i add_contrasts(const uint32_t *m, __m256i sum) {
  __m256i odd = _mm256_setzero_si256();
  for (uint32_t k = from; k < from + 56; k += 2) {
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
    const __m256i first = _mm256_load_si256(reinterpret_cast<const __m256i *>(out.short_frame));
    _mm256_store_si256(reinterpret_cast<__m256i *>(out.long_frame), add_contrasts<S, 56>(m, first));
  }
}

}  // namespace

template <uint32_t S>
void slice_eight_avx2(const uint32_t *m, uint8_t (&frames)[8][16]) {
  slice_eight<S>(m, frames);
}

template <uint32_t S>
group_lanes slice_group_avx2(const uint32_t *m, uint32_t lanes, uint8_t (&frames)[8][16]) {
  return slice_group<S>(m, lanes, frames);
}

template <uint32_t S>
void measure_neighbour_contrasts_avx2(const uint32_t *m, uint32_t from_bit, neighbour_contrasts &out) {
  measure_kernel<S>(m, from_bit, out);
}

#define TREVANIX_NEIGHBOUR_KERNELS(S)                                                            \
  template void slice_eight_avx2<S>(const uint32_t *, uint8_t (&)[8][16]);                      \
  template group_lanes slice_group_avx2<S>(const uint32_t *, uint32_t, uint8_t (&)[8][16]);     \
  template void measure_neighbour_contrasts_avx2<S>(const uint32_t *, uint32_t, neighbour_contrasts &);
TREVANIX_NEIGHBOUR_KERNELS(6)
TREVANIX_NEIGHBOUR_KERNELS(10)
TREVANIX_NEIGHBOUR_KERNELS(12)
#undef TREVANIX_NEIGHBOUR_KERNELS

}  // namespace trevanix

#endif
