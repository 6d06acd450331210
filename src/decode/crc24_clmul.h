// The residuals of crc24.h by carry-less multiplication, for the AVX2 group
// decoder: a few multiplications in place of a table read per byte. The
// AVX2 path is taken only on CPUs that have the instruction too
// (vector_path). Bit i of a value is the coefficient of x^i.
#pragma once

#include "common/avx2.h"

#ifdef TREVANIX_HAVE_AVX2_KERNELS

#include <cstdint>

#include "decode/crc24.h"

namespace trevanix {

constexpr uint64_t crc24_polynomial = (uint64_t{1} << 24) | crc24_generator;

// x^n modulo the generator.
constexpr uint64_t x_power_remainder(uint32_t n) {
  uint64_t r = 1;
  for (uint32_t i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 24)) r ^= crc24_polynomial;
  }
  return r;
}

// The quotient of x^56 by the generator (33 bits): with it, the remainder
// of t * x^24 for any t below x^32 is the low 24 bits of
// ((t * quotient) >> 32) * generator, with no correction.
constexpr uint64_t x56_quotient() {
  uint64_t rest = uint64_t{1} << 56;
  uint64_t quotient = 0;
  for (uint32_t bit = 56; bit >= 24; --bit) {
    if ((rest >> bit) & 1u) {
      quotient |= uint64_t{1} << (bit - 24);
      rest ^= crc24_polynomial << (bit - 24);
    }
  }
  return quotient;
}

namespace clmul_detail {

// t (low 64 bits: below x^56) reduced modulo the generator, low 24 bits.
TREVANIX_AVX2_CLMUL inline uint32_t reduce(__m128i t) {
  const __m128i constants = _mm_set_epi64x(static_cast<long long>(crc24_polynomial),
                                           static_cast<long long>(x56_quotient()));
  const __m128i high = _mm_srli_epi64(t, 24);
  const __m128i quotient = _mm_srli_epi64(_mm_clmulepi64_si128(high, constants, 0x00), 32);
  const __m128i remainder = _mm_xor_si128(t, _mm_clmulepi64_si128(quotient, constants, 0x10));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(remainder)) & 0xFFFFFFu;
}

}  // namespace clmul_detail

// crc24_syndrome(frame, 14); frame[0 .. 16) must be readable.
TREVANIX_AVX2_CLMUL inline uint32_t crc24_syndrome_14_clmul(const uint8_t *frame) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frame));
  // Bytes 0-7 as two 32-bit values, bytes 4-7 and 0-3 (first byte most
  // significant), in the two 64-bit halves; bytes 8-10 times x^24 with the
  // parity field (11-13) below.
  const __m128i halves = _mm_shuffle_epi8(
      bytes, _mm_setr_epi8(7, 6, 5, 4, -1, -1, -1, -1, 3, 2, 1, 0, -1, -1, -1, -1));
  const __m128i tail = _mm_shuffle_epi8(
      bytes, _mm_setr_epi8(13, 12, 11, 10, 9, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  // Bytes 4-7 sit at x^48 from the frame's x^24, bytes 0-3 at x^80.
  const __m128i powers = _mm_set_epi64x(static_cast<long long>(x_power_remainder(80)),
                                        static_cast<long long>(x_power_remainder(48)));
  const __m128i t = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(halves, powers, 0x00),
                                                _mm_clmulepi64_si128(halves, powers, 0x11)),
                                  tail);
  return clmul_detail::reduce(t);
}

// crc24_syndrome(frame, 7); frame[0 .. 16) must be readable.
TREVANIX_AVX2_CLMUL inline uint32_t crc24_syndrome_7_clmul(const uint8_t *frame) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frame));
  // Bytes 0-3 times x^24, the parity field (4-6) below.
  const __m128i t = _mm_shuffle_epi8(
      bytes, _mm_setr_epi8(6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  return clmul_detail::reduce(t);
}

}  // namespace trevanix

#endif
