#include "common/avx2.h"

#ifdef TREVANIX_HAVE_AVX2_KERNELS

#include <cstring>

#include "decode/decode_neighbours_avx2.h"
#include "frontend/detect_avx2.h"

namespace trevanix {
namespace {

TREVANIX_AVX2 inline __m256i at(const uint32_t *p) { return load_eight(p); }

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

// Magnitudes as 16-bit values, where most of them fit, let one step test
// sixteen positions and read half the memory. Values from 65535 up are kept
// as 65535: a weakest pulse or a quiet sum below 65535 (the sum taken with
// saturation) is then exact; positions whose result that leaves open go
// through the 32-bit test instead. A saturated quiet sum is no more than the
// true one as long as the true one does not wrap around 32 bits, which it
// cannot while magnitudes stay below 2^28 (12 * 2^28 < 2^32): conditioning
// gives at most 2^22, and other input is scanned with the 32-bit test only.
TREVANIX_AVX2 inline __m256i at16(const uint16_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// x * y for 16-bit lanes, as two vectors of 32-bit products, in the lane
// order _mm256_packs_epi32 restores.
struct products {
  __m256i low;
  __m256i high;
};
TREVANIX_AVX2 inline products widened_product(__m256i x, __m256i y) {
  const __m256i lo = _mm256_mullo_epi16(x, y);
  const __m256i hi = _mm256_mulhi_epu16(x, y);
  return {_mm256_unpacklo_epi16(lo, hi), _mm256_unpackhi_epi16(lo, hi)};
}

// The weakest pulse and the quiet sum of the sixteen positions at a.
// pulse_pairs[j] is the smaller of a[j] and a[j + 2 * S], so two of them
// give chips 0, 2, 7 and 9. pairs[j] is a[j] + a[j + S] with saturation. Saturated sums of values
// that are never negative come out the same in any grouping (the true sum,
// or 65535 where it would be larger), so the quiet sum may use pairs of
// neighbouring chips: 1, 3 + 4, 5 + 6, 8, 10 + 11, 12 + 13 and 14 + 15.
struct pulse_and_quiet {
  __m256i pulse;
  __m256i quiet;
};
template <uint32_t S>
TREVANIX_AVX2 inline pulse_and_quiet chips_16(const uint16_t *a, const uint16_t *pairs,
                                              const uint16_t *pulse_pairs) {
  const __m256i pulse = _mm256_min_epu16(at16(pulse_pairs), at16(pulse_pairs + 7 * S));
  const __m256i q0 = _mm256_adds_epu16(_mm256_adds_epu16(at16(a + 1 * S), at16(pairs + 3 * S)),
                                       _mm256_adds_epu16(at16(pairs + 5 * S), at16(a + 8 * S)));
  const __m256i q1 = _mm256_adds_epu16(_mm256_adds_epu16(at16(pairs + 10 * S), at16(pairs + 12 * S)),
                                       at16(pairs + 14 * S));
  return {pulse, _mm256_adds_epu16(q0, q1)};
}

// A step's outcome for its sixteen positions: bit 2k set when position k
// passes the 16-bit test, bit 2k + 1 when that test leaves it open. Zero
// when every position surely fails.
TREVANIX_AVX2 inline uint32_t step_outcome(__m256i pass, __m256i unsure) {
  const __m256i odd_bytes = _mm256_set1_epi16(static_cast<short>(0xFF00));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_blendv_epi8(pass, unsure, odd_bytes)));
}

// Any fraction: a saturated quiet sum leaves a pass open, a saturated pulse
// a failure. Products below 2^26: the signed comparison is exact.
TREVANIX_AVX2 inline uint32_t outcome_any_ratio(pulse_and_quiet c, __m256i num, __m256i den) {
  const products p = widened_product(c.pulse, num);
  const products q = widened_product(c.quiet, den);
  const __m256i pass = _mm256_packs_epi32(_mm256_cmpgt_epi32(p.low, q.low),
                                          _mm256_cmpgt_epi32(p.high, q.high));
  const __m256i full = _mm256_set1_epi16(-1);
  const __m256i unsure = _mm256_or_si256(
      _mm256_andnot_si256(pass, _mm256_cmpeq_epi16(c.pulse, full)),
      _mm256_and_si256(_mm256_cmpeq_epi16(c.quiet, full), pass));
  return step_outcome(pass, unsure);
}

// The fraction n/1 with n >= 2, which the usual thresholds give. A weakest
// pulse above 65535 / n passes against any quiet sum the copy holds (so a
// saturated pulse always passes, and the true one only passes more); at or
// below it, pulse * n fits in 16 bits. A position fails exactly when
// pulse <= limit and pulse * n <= quiet (compared through the maximum,
// which runs on more ports than saturating subtraction). Only a pass
// against a saturated quiet sum is left open.
TREVANIX_AVX2 inline uint32_t outcome_whole_ratio(pulse_and_quiet c, __m256i num, __m256i limit) {
  const __m256i product = _mm256_mullo_epi16(c.pulse, num);
  const __m256i fail = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_max_epu16(c.pulse, limit), limit),
                                        _mm256_cmpeq_epi16(_mm256_max_epu16(product, c.quiet), c.quiet));
  const __m256i unsure = _mm256_andnot_si256(fail, _mm256_cmpeq_epi16(c.quiet, _mm256_set1_epi16(-1)));
  // Bits 2k come out as failures; flipping them gives the passes.
  return step_outcome(fail, unsure) ^ 0x55555555u;
}

// Positions per pass over the 16-bit copy: copy and pattern stay in the
// first-level cache. One 64-bit word marks the steps with an outcome.
constexpr uint32_t chunk = 1024;
constexpr uint32_t chunk_steps = chunk / 16;
static_assert(chunk_steps == 64);

// Bit k set for each of the steps [0, steps) whose outcome is not zero
// (entries past steps are read but not used).
TREVANIX_AVX2 inline uint64_t marked_steps(const uint32_t *outcomes, uint32_t steps) {
  uint64_t marked = 0;
  for (uint32_t k = 0; k < chunk_steps; k += 8) {
    const __m256i zero = _mm256_cmpeq_epi32(at(outcomes + k), _mm256_setzero_si256());
    marked |= static_cast<uint64_t>(~_mm256_movemask_ps(_mm256_castsi256_ps(zero)) & 0xFF) << k;
  }
  return steps == chunk_steps ? marked : marked & ((uint64_t{1} << steps) - 1);
}

// Positions of a pair mask (bits 2k and 2k + 1 for position k) as a mask
// of one bit per position, from the even bits.
inline uint32_t one_bit_each(uint32_t pairs) {
  uint32_t x = pairs & 0x55555555u;
  x = (x | (x >> 1)) & 0x33333333u;
  x = (x | (x >> 2)) & 0x0F0F0F0Fu;
  x = (x | (x >> 4)) & 0x00FF00FFu;
  return (x | (x >> 8)) & 0x0000FFFFu;
}

// Elements k .. k + 15 of the 32 in low followed by high (0 < k < 32).
template <uint32_t K>
TREVANIX_AVX2 inline __m256i shifted16(__m256i low, __m256i high, __m256i middle) {
  // middle is elements 8 .. 23.
  if constexpr (K < 8) return _mm256_alignr_epi8(middle, low, 2 * K);
  else if constexpr (K < 16) return _mm256_alignr_epi8(high, middle, 2 * (K - 8));
  else return high;
}

// The 16-bit copy of a[0 .. n) (n a multiple of 16, at least 32) with, in
// the same loop, pairs[j] = copy[j] + copy[j + S] (saturated) for
// 16 <= j < n - 16 (the test reads them from 3 * S on) and pulse_pairs[j] =
// min(copy[j], copy[j + 2 * S]) for j < n - 32. The later copies come from
// the registers of the next two steps, so the pairs read nothing back.
template <uint32_t S>
TREVANIX_AVX2 inline void copy_and_pair(const uint32_t *a, uint32_t n, uint16_t *copy, uint16_t *pairs,
                                        uint16_t *pulse_pairs) {
  static_assert(S < 16 && 2 * S < 32 && 2 * S != 16);
  const __m256i top = _mm256_set1_epi32(0xFFFF);
  auto narrowed = [&](uint32_t i) TREVANIX_AVX2 {
    const __m256i lo = _mm256_min_epu32(at(a + i), top);
    const __m256i hi = _mm256_min_epu32(at(a + i + 8), top);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
    _mm256_store_si256(reinterpret_cast<__m256i *>(copy + i), packed);
    return packed;
  };
  __m256i older = narrowed(0);
  __m256i old = narrowed(16);
  __m256i old_middle = _mm256_permute2x128_si256(older, old, 0x21);
  for (uint32_t i = 32; i < n; i += 16) {
    // older, old, cur: the copy at i - 32, i - 16, i.
    const __m256i cur = narrowed(i);
    const __m256i middle = _mm256_permute2x128_si256(old, cur, 0x21);
    _mm256_store_si256(reinterpret_cast<__m256i *>(pairs + i - 16),
                       _mm256_adds_epu16(old, shifted16<S>(old, cur, middle)));
    __m256i far;
    if constexpr (2 * S < 16) {
      far = shifted16<2 * S>(older, old, old_middle);
    } else {
      far = shifted16<2 * S - 16>(old, cur, middle);
    }
    _mm256_store_si256(reinterpret_cast<__m256i *>(pulse_pairs + i - 32), _mm256_min_epu16(older, far));
    older = old;
    old = cur;
    old_middle = middle;
  }
}

// The same pairs from the saturated 16-bit magnitudes m the conditioning
// wrote, for 0 <= j < n (n a multiple of 16): m[0 .. n + 2 * S + 16) is read.
template <uint32_t S>
TREVANIX_AVX2 inline void pair_saturated(const uint16_t *m, uint32_t n, uint16_t *pairs,
                                         uint16_t *pulse_pairs) {
  for (uint32_t j = 0; j < n; j += 16) {
    const __m256i here = at16(m + j);
    _mm256_store_si256(reinterpret_cast<__m256i *>(pairs + j), _mm256_adds_epu16(here, at16(m + j + S)));
    _mm256_store_si256(reinterpret_cast<__m256i *>(pulse_pairs + j),
                       _mm256_min_epu16(here, at16(m + j + 2 * S)));
  }
}

// Magnitudes below this bound keep every quiet sum below 2^32.
constexpr uint32_t narrow_bound = uint32_t{1} << 28;

// The scan with the 32-bit test alone, exact for any magnitude; the same
// calls as scan_kernel.
template <uint32_t S, typename Found>
TREVANIX_AVX2 void scan_kernel_wide(const uint32_t *a, uint32_t n, uint32_t num_value,
                                    uint32_t den_value, Found &&found) {
  const __m256i num = _mm256_set1_epi64x(num_value);
  const __m256i den = _mm256_set1_epi64x(den_value);
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint32_t lanes = passing_lanes<S>(a + i, num, den);
    if (lanes != 0) found(i, lanes);
  }
  for (; i < n; ++i) {
    if (preamble_passes<S>(a + i, num_value, den_value)) found(i, 1u);
  }
}

// Calls found(base, lanes) for every group of eight positions base + k of
// [0, n) where some pass (bit k of lanes set), in order of position; the
// last n % 8 positions come one by one (lanes 1). Every position's window
// (240 * S magnitudes) is readable, so the copy may read a little past the
// last pattern. Every magnitude of those windows must be below narrow_bound.
// Each chunk is tested in three passes: the 16-bit copy, the test of every
// step without a branch, and the steps with an outcome in order, so that
// the rare passes and open results do not cost a mispredicted branch each
// in the test loop. When a16 is not null it holds min(a[j], 65535) for
// the same j, and the test reads it in place of a copy of its own.
template <uint32_t S, typename Found>
TREVANIX_AVX2 void scan_kernel(const uint32_t *a, const uint16_t *a16, uint32_t n,
                               uint32_t num_value, uint32_t den_value, Found &&found) {
  const __m256i num = _mm256_set1_epi64x(num_value);
  const __m256i den = _mm256_set1_epi64x(den_value);
  const __m256i num16 = _mm256_set1_epi16(static_cast<short>(num_value));
  const __m256i den16 = _mm256_set1_epi16(static_cast<short>(den_value));
  const bool whole_ratio = den_value == 1 && num_value >= 2;
  const __m256i limit16 = _mm256_set1_epi16(static_cast<short>(65535u / num_value));
  // The sixteen positions at i with their step's outcome: when any is open
  // all take the 32-bit test (one branch, not one per half).
  auto resolve_step = [&](uint32_t i, uint32_t outcome) TREVANIX_AVX2 {
    uint32_t lanes = one_bit_each(outcome);
    if ((outcome & 0xAAAAAAAAu) != 0) {
      lanes = passing_lanes<S>(a + i, num, den) | passing_lanes<S>(a + i + 8, num, den) << 8;
    }
    if ((lanes & 0xFF) != 0) found(i, lanes & 0xFF);
    if ((lanes >> 8) != 0) found(i + 8, lanes >> 8);
  };
  // The pairs cover 14 * S + 16 past the chunk; the copy reaches two steps
  // further for the pulse pairs made in the same loop.
  constexpr uint32_t pair_span = (14 * S + 16 + 15) / 16 * 16;
  constexpr uint32_t span = pair_span + 32;
  static_assert(7 * S + 16 <= pair_span - 16 && 3 * S >= 16);
  alignas(32) uint16_t narrowed[chunk + span];
  alignas(32) uint16_t paired[chunk + span];
  alignas(32) uint16_t pulse_paired[chunk + span];
  alignas(32) uint32_t outcomes[chunk_steps];
  uint32_t i = 0;
  while (n - i >= 16) {
    const uint32_t len = n - i < chunk ? (n - i) / 16 * 16 : chunk;
    const uint16_t *copy = narrowed;
    if (a16 != nullptr) {
      copy = a16 + i;
      pair_saturated<S>(copy, len + pair_span, paired, pulse_paired);
    } else {
      copy_and_pair<S>(a + i, len + span, narrowed, paired, pulse_paired);
    }
    if (whole_ratio) {
      for (uint32_t j = 0; j < len; j += 16) {
        outcomes[j / 16] =
            outcome_whole_ratio(chips_16<S>(copy + j, paired + j, pulse_paired + j), num16, limit16);
      }
    } else {
      for (uint32_t j = 0; j < len; j += 16) {
        outcomes[j / 16] =
            outcome_any_ratio(chips_16<S>(copy + j, paired + j, pulse_paired + j), num16, den16);
      }
    }
    // A short chunk's unused entries are read too.
    if (len < chunk) std::memset(outcomes + len / 16, 0, (chunk - len) / 16 * sizeof(uint32_t));
    for (uint64_t marked = marked_steps(outcomes, len / 16); marked != 0; marked &= marked - 1) {
      const auto k = static_cast<uint32_t>(__builtin_ctzll(marked));
      resolve_step(i + 16 * k, outcomes[k]);
    }
    i += len;
  }
  scan_kernel_wide<S>(a + i, n - i, num_value, den_value,
                      [&](uint32_t base, uint32_t lanes) { found(i + base, lanes); });
}

}  // namespace

// Conditioned magnitudes are below narrow_bound: at most 9 * 327675.
static_assert(9 * 327675u < narrow_bound);
template <uint32_t S>
void scan_saturated_avx2(const detector &d, const decode_context &context, const uint32_t *a,
                         const uint16_t *a16, uint32_t n, uint64_t first) {
  scan_kernel<S>(a, a16, n, d.ratio_num, d.ratio_den, [&](uint32_t base, uint32_t lanes) {
    // A lone candidate is sliced by the decoder; neighbours that pass
    // together (several positions of one reply) are sliced as a group.
    if ((lanes & (lanes - 1)) == 0) {
      const auto k = static_cast<uint32_t>(__builtin_ctz(lanes));
      decode_lone<S>(context, a + base + k + 16 * S, first + base + k);
      return;
    }
    uint8_t frames[8][16];
    const group_lanes group = slice_group_avx2<S>(a + base + 16 * S, lanes, frames);
    if (group.kept != 0) {
      decode_neighbours<S>(context, a + base + 16 * S, frames, group.kept, group.repeats, first + base);
    }
  });
}

template <uint32_t S>
void scan_avx2(const detector &d, const decode_context &context, const uint32_t *a, uint32_t n,
               uint64_t first) {
  scan_saturated_avx2<S>(d, context, a, nullptr, n, first);
}

template void scan_saturated_avx2<6>(const detector &, const decode_context &, const uint32_t *, const uint16_t *, uint32_t, uint64_t);
template void scan_saturated_avx2<10>(const detector &, const decode_context &, const uint32_t *, const uint16_t *, uint32_t, uint64_t);
template void scan_saturated_avx2<12>(const detector &, const decode_context &, const uint32_t *, const uint16_t *, uint32_t, uint64_t);
template void scan_avx2<6>(const detector &, const decode_context &, const uint32_t *, uint32_t, uint64_t);
template void scan_avx2<10>(const detector &, const decode_context &, const uint32_t *, uint32_t, uint64_t);
template void scan_avx2<12>(const detector &, const decode_context &, const uint32_t *, uint32_t, uint64_t);

#ifdef TREVANIX_TEST_HOOKS
namespace {

// True when every value of a[0 .. n) is below narrow_bound.
TREVANIX_AVX2 inline bool all_below_narrow_bound(const uint32_t *a, uint32_t n) {
  __m256i any = _mm256_setzero_si256();
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) any = _mm256_or_si256(any, at(a + i));
  uint32_t rest = 0;
  for (; i < n; ++i) rest |= a[i];
  return _mm256_testz_si256(any, _mm256_set1_epi32(-static_cast<int>(narrow_bound))) != 0 &&
         rest < narrow_bound;
}

}  // namespace

template <uint32_t S>
void list_passing_avx2(const uint32_t *a, uint32_t n, uint32_t num, uint32_t den,
                       std::vector<uint32_t> &out) {
  auto found = [&](uint32_t base, uint32_t lanes) {
    while (lanes != 0) {
      out.push_back(base + static_cast<uint32_t>(__builtin_ctz(lanes)));
      lanes &= lanes - 1;
    }
  };
  if (n == 0) return;
  // Any input is allowed here, not only conditioned magnitudes.
  if (!all_below_narrow_bound(a, n + 240 * S - 1)) {
    scan_kernel_wide<S>(a, n, num, den, found);
  } else {
    scan_kernel<S>(a, nullptr, n, num, den, found);
  }
}

template <uint32_t S>
void list_passing_saturated_avx2(const uint32_t *a, const uint16_t *a16, uint32_t n, uint32_t num,
                                 uint32_t den, std::vector<uint32_t> &out) {
  scan_kernel<S>(a, a16, n, num, den, [&](uint32_t base, uint32_t lanes) {
    for (; lanes != 0; lanes &= lanes - 1) out.push_back(base + static_cast<uint32_t>(__builtin_ctz(lanes)));
  });
}

template void list_passing_saturated_avx2<6>(const uint32_t *, const uint16_t *, uint32_t, uint32_t, uint32_t, std::vector<uint32_t> &);
template void list_passing_saturated_avx2<10>(const uint32_t *, const uint16_t *, uint32_t, uint32_t, uint32_t, std::vector<uint32_t> &);
template void list_passing_saturated_avx2<12>(const uint32_t *, const uint16_t *, uint32_t, uint32_t, uint32_t, std::vector<uint32_t> &);

template void list_passing_avx2<6>(const uint32_t *, uint32_t, uint32_t, uint32_t, std::vector<uint32_t> &);
template void list_passing_avx2<10>(const uint32_t *, uint32_t, uint32_t, uint32_t, std::vector<uint32_t> &);
template void list_passing_avx2<12>(const uint32_t *, uint32_t, uint32_t, uint32_t, std::vector<uint32_t> &);
#endif

}  // namespace trevanix

#endif
