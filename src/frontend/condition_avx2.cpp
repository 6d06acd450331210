#include "common/avx2.h"

#ifdef TREVANIX_HAVE_AVX2_KERNELS

#include <algorithm>
#include <cstring>
#include <utility>

#include "frontend/condition_avx2.h"

namespace trevanix {
namespace {

// The filter's closed form, which the running sums of the plain loop equal
// exactly: r_t = |6 x_(t-3) - (x_(t-5) + ... + x_t)| over the raw words (the
// mid-scale offset cancels), M_t = r_(t-W+1) + ... + r_t. Every value fits
// in 32 bits for any 16-bit word. The 32-bit path takes eight samples per
// step; the earlier samples each one needs come from the previous step's
// vector by shifting across the two registers.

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

TREVANIX_AVX2 inline __m256i words16_at(const uint16_t *x) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x));
}

// True when no word whose bits were gathered into `any` reaches 4096.
TREVANIX_AVX2 inline bool twelve_bit(__m256i any) {
  return _mm256_testz_si256(any, _mm256_set1_epi16(static_cast<short>(0xF000))) != 0;
}

// The rectified values of the two newest steps: r_(e-16) .. r_(e-1), e
// being the end of the last step.
struct rect_state {
  __m256i before;
  __m256i last;
};

// The eight magnitudes m as 16-bit values, 65535 for any above.
TREVANIX_AVX2 inline void store_saturated_8(uint16_t *to, __m256i m) {
  // The magnitudes are below 2^31, so the signed pack saturates them right.
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(m, m), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm256_castsi256_si128(packed));
}

// n samples (a multiple of 8) at x, whose 8 earlier words are readable;
// saturated copies go to sat unless it is null.
template <uint32_t W>
TREVANIX_AVX2 inline void run_32(const uint16_t *x, uint32_t n, rect_state &r, uint32_t *out,
                                 uint16_t *sat) {
  __m256i x_prev = words_at(x - 8);
  for (uint32_t i = 0; i < n; i += 8) {
    const __m256i words = words_at(x + i);
    const __m256i rect = rectified(x_prev, words);
    const __m256i m = window_sum<W>(r.last, rect);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), m);
    if (sat != nullptr) store_saturated_8(sat + i, m);
    r.before = r.last;
    r.last = rect;
    x_prev = words;
  }
}

// Samples per range check: a chunk redone with 32-bit lanes is still in
// the first-level cache.
constexpr uint32_t chunk = 1024;

// Twelve-bit words allow sixteen samples per step in 16-bit lanes: sums of
// five words, five times a word and their difference all fit (5 * 4095 =
// 20475). This path keeps the rectified values of a chunk in a small array
// and takes the window from shifted loads of it, not from shifts across
// registers. Sums of two neighbours q_t = r_t + r_(t-1) (at most
// 2 * 20475, still 16 bits) halve the terms of the odd window:
// M_t = q_t + q_(t-2) + ... + q_(t-W+3) + r_(t-W+1). The sum of those
// 16-bit terms is formed modulo 2^16 while counting the carries, which give
// its upper half; the two halves interleaved are the 32-bit outputs.
// Each array is written in one loop and read in the next, so no load waits
// on a store still in flight.
constexpr uint32_t history = 16;  // entries before the chunk: r_(-16) .. r_(-1)

// r_t for the sixteen t at x, from x[-5 .. 16), as
// |5 x_(t-3) - (x_t + x_(t-1) + x_(t-2) + x_(t-4) + x_(t-5))|: the same
// value with x_(t-3) taken out of the sum, and five times a word is one
// shift and one add.
TREVANIX_AVX2 inline __m256i rectified_16(const uint16_t *x) {
  auto at = [x](int k) TREVANIX_AVX2 {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x - k));
  };
  const __m256i x3 = at(3);
  const __m256i others = _mm256_add_epi16(_mm256_add_epi16(at(0), at(1)),
                                          _mm256_add_epi16(at(2), _mm256_add_epi16(at(4), at(5))));
  const __m256i five_x3 = _mm256_add_epi16(_mm256_slli_epi16(x3, 2), x3);
  return _mm256_abs_epi16(_mm256_sub_epi16(five_x3, others));
}

// The sixteen values one place back from cur: prev's last, then cur's
// first fifteen. r_(t-1) comes so from the step before, r_(-1) from the
// carried state.
TREVANIX_AVX2 inline __m256i one_back_16(__m256i prev, __m256i cur) {
  return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(prev, cur, 0x21), 14);
}

// M_t for the sixteen t at r + i (q the neighbour sums, same indexing),
// and with Saturated their 16-bit copies: the low half, or 65535 where a
// carry gave an upper half.
template <uint32_t W, bool Saturated>
TREVANIX_AVX2 inline void window_16(const uint16_t *r, const uint16_t *q, uint32_t *out, uint16_t *sat) {
  __m256i low = words16_at(q);
  __m256i no_carry = _mm256_setzero_si256();
  auto add = [&](__m256i term) TREVANIX_AVX2 {
    low = _mm256_add_epi16(low, term);
    // Wrapped exactly when the sum came out below the term.
    no_carry = _mm256_add_epi16(no_carry, _mm256_cmpeq_epi16(_mm256_min_epu16(term, low), term));
  };
  for (uint32_t k = 2; k + 1 < W; k += 2) add(words16_at(q - k));
  add(words16_at(r - (W - 1)));
  // Each term after the first adds a carry unless it counted -1.
  constexpr short terms_added = static_cast<short>((W - 1) / 2);
  const __m256i high = _mm256_add_epi16(no_carry, _mm256_set1_epi16(terms_added));
  if constexpr (Saturated) {
    const __m256i carried = _mm256_cmpgt_epi16(high, _mm256_setzero_si256());
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(sat), _mm256_or_si256(low, carried));
  }
  const __m256i a = _mm256_unpacklo_epi16(low, high);  // t 0..3 and 8..11
  const __m256i b = _mm256_unpackhi_epi16(low, high);  // t 4..7 and 12..15
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permute2x128_si256(a, b, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8), _mm256_permute2x128_si256(a, b, 0x31));
}

// The same where no window sum reaches 65536: the low halves are the
// magnitudes.
template <uint32_t W, bool Saturated>
TREVANIX_AVX2 inline void small_window_16(const uint16_t *r, const uint16_t *q, uint32_t *out,
                                          uint16_t *sat) {
  __m256i m = words16_at(q);
  for (uint32_t k = 2; k + 1 < W; k += 2) m = _mm256_add_epi16(m, words16_at(q - k));
  m = _mm256_add_epi16(m, words16_at(r - (W - 1)));
  if constexpr (Saturated) _mm256_storeu_si256(reinterpret_cast<__m256i *>(sat), m);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_cvtepu16_epi32(_mm256_castsi256_si128(m)));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(m, 1)));
}

// n <= chunk samples (a multiple of 16) at x, whose 16 earlier words are
// readable, in 16-bit lanes. Returns false when a word of x[-16 .. n) reaches 4096:
// the outputs and r are then wrong and the caller redoes the run with
// 32-bit lanes. The check also covers the rectified values carried in,
// which come from those earlier words.
template <uint32_t W, bool Saturated>
TREVANIX_AVX2 inline bool run_16(const uint16_t *x, uint32_t n, rect_state &state, uint32_t *out,
                                 uint16_t *sat) {
  static_assert(W % 2 == 1 && W >= 3 && W <= history / 2 + 1);
  alignas(32) uint16_t r[history + chunk];
  alignas(32) uint16_t q[history + chunk];
  // Saturation only matters for values the check then rejects.
  _mm256_store_si256(reinterpret_cast<__m256i *>(r),
                     _mm256_permute4x64_epi64(_mm256_packus_epi32(state.before, state.last), 0xD8));
  // q for t >= -8 (the window reaches back W - 3 <= 6); q_(-8) reads r_(-9).
  _mm_store_si128(reinterpret_cast<__m128i *>(q + history - 8),
                  _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(r + history - 8)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(r + history - 9))));
  __m256i any = words16_at(x - 16);
  __m256i older = _mm256_load_si256(reinterpret_cast<const __m256i *>(r));
  // The largest rectified value the windows take, those carried in
  // included: W of them below 65536 leave every sum without a carry.
  // Twelve-bit words give at most 5 * 4095, so the shortest window never
  // carries.
  constexpr bool never_carries = W * 5 * 4095 <= 65535;
  __m256i largest = older;
  for (uint32_t i = 0; i < n; i += 16) {
    const __m256i newest = rectified_16(x + i);
    any = _mm256_or_si256(any, words16_at(x + i));
    if constexpr (!never_carries) largest = _mm256_max_epu16(largest, newest);
    _mm256_store_si256(reinterpret_cast<__m256i *>(r + history + i), newest);
    _mm256_store_si256(reinterpret_cast<__m256i *>(q + history + i),
                       _mm256_add_epi16(newest, one_back_16(older, newest)));
    older = newest;
  }
  if (!twelve_bit(any)) return false;
  // Unsigned: the carried values older than the checked words may be
  // saturated copies, which then only send the chunk the carrying way.
  const __m256i no_carry_limit = _mm256_set1_epi16(static_cast<short>(65535 / W));
  const __m256i below = _mm256_cmpeq_epi16(_mm256_max_epu16(largest, no_carry_limit), no_carry_limit);
  if (never_carries || _mm256_movemask_epi8(below) == -1) {
    for (uint32_t i = 0; i < n; i += 16) {
      small_window_16<W, Saturated>(r + history + i, q + history + i, out + i, Saturated ? sat + i : nullptr);
    }
  } else {
    for (uint32_t i = 0; i < n; i += 16) {
      window_16<W, Saturated>(r + history + i, q + history + i, out + i, Saturated ? sat + i : nullptr);
    }
  }
  const uint16_t *newest = r + history + n - 16;
  state.before = _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i *>(newest)));
  state.last = _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i *>(newest + 8)));
  return true;
}

// n < 64 samples at x (8 earlier words readable), padded with zeros to a
// whole step of 8 in a copy; only the real outputs are written. Returns
// the padding.
template <uint32_t W>
TREVANIX_AVX2 inline uint32_t run_padded(const uint16_t *x, uint32_t n, rect_state &r,
                                         uint32_t *out, uint16_t *sat) {
  alignas(32) uint16_t words[8 + 64] = {};
  std::memcpy(words, x - 8, (8 + n) * sizeof(uint16_t));
  alignas(32) uint32_t outputs[64];
  const uint32_t whole = (n + 7) / 8 * 8;
  run_32<W>(words + 8, whole, r, outputs, nullptr);
  std::memcpy(out, outputs, n * sizeof(uint32_t));
  if (sat != nullptr) {
    for (uint32_t i = 0; i < n; ++i) sat[i] = static_cast<uint16_t>(std::min<uint32_t>(outputs[i], 0xFFFF));
  }
  return whole - n;
}

template <uint32_t W>
TREVANIX_AVX2 void begin_block(block_conditioning &b) {
  static_assert(W >= 1 && W <= 9);
  // The stream before this block: the newest six centred samples and W
  // rectified values sit at ring_pos, oldest first. The first steps read
  // the words from a copy behind those six.
  const conditioner &p = *b.filter;
  const uint32_t pos = p.ring_pos;
  std::memset(b.head_words, 0, sizeof b.head_words);
  for (uint32_t k = 0; k < 6; ++k) {
    b.head_words[2 + k] = static_cast<uint16_t>(p.raw_history[pos + k] + 2048);
  }
  alignas(32) int32_t rect_history[16] = {};
  for (uint32_t k = 0; k < W; ++k) rect_history[16 - W + k] = static_cast<int32_t>(p.rect_history[pos + k]);
  b.rect_before = _mm256_load_si256(reinterpret_cast<const __m256i *>(rect_history));
  b.rect_last = _mm256_load_si256(reinterpret_cast<const __m256i *>(rect_history + 8));
  b.pad = 0;
  b.done = 0;
}

template <uint32_t W, bool Saturated>
TREVANIX_AVX2 void condition_until(block_conditioning &b, uint32_t end) {
  constexpr uint32_t head = 64;
  const uint16_t *samples = b.samples;
  uint32_t *out = b.out;
  uint16_t *sat = b.saturated;
  rect_state r{b.rect_before, b.rect_last};
  uint32_t i = b.done;
  if (i == 0) {
    if (b.count < head) {
      std::memcpy(b.head_words + 8, samples, b.count * sizeof(uint16_t));
      b.pad = run_padded<W>(b.head_words + 8, b.count, r, out, sat);
      i = b.count;
    } else {
      std::memcpy(b.head_words + 8, samples, head * sizeof(uint16_t));
      run_32<W>(b.head_words + 8, head, r, out, sat);
      i = head;
    }
  }
  while (end - i >= 16) {
    const uint32_t n = std::min(chunk, (end - i) / 16 * 16);
    const rect_state before = r;
    if (!run_16<W, Saturated>(samples + i, n, r, out + i, Saturated ? sat + i : nullptr)) {
      r = before;
      run_32<W>(samples + i, n, r, out + i, sat == nullptr ? nullptr : sat + i);
    }
    i += n;
  }
  if (i < end) {
    b.pad = run_padded<W>(samples + i, end - i, r, out + i, sat == nullptr ? nullptr : sat + i);
    i = end;
  }
  b.rect_before = r.before;
  b.rect_last = r.last;
  b.done = i;
}

template <uint32_t W>
TREVANIX_AVX2 void finish_block(block_conditioning &b) {
  // The state the plain loop would leave: the position moves on by count
  // modulo the segment, and the newest entries sit there.
  conditioner &p = *b.filter;
  const uint32_t count = b.count;
  const uint32_t pos = p.ring_pos;
  const uint32_t segment = p.ring_span * 999;
  const uint32_t end = static_cast<uint32_t>((static_cast<uint64_t>(pos) + count) % segment);
  int32_t dc = 0;
  for (uint32_t k = 0; k < 6; ++k) {
    // Word count - 6 + k of the block, or of the history before it.
    const uint32_t back = 6 - k;
    const int32_t word = back <= count ? b.samples[count - back] : b.head_words[8 + count - back];
    p.raw_history[end + k] = word - 2048;
    dc += word - 2048;
  }
  alignas(32) int32_t last_rect[16];
  _mm256_store_si256(reinterpret_cast<__m256i *>(last_rect), b.rect_before);
  _mm256_store_si256(reinterpret_cast<__m256i *>(last_rect + 8), b.rect_last);
  uint32_t mag = 0;
  for (uint32_t k = 0; k < W; ++k) {
    const auto rect = static_cast<uint32_t>(last_rect[16 - b.pad - W + k]);
    p.rect_history[end + k] = rect;
    mag += rect;
  }
  p.ring_pos = end;
  p.dc_sum = dc;
  p.mag_sum = mag;
}

template <bool Saturated>
TREVANIX_AVX2 void condition_with(block_conditioning &b, uint32_t end) {
  switch (b.filter->mag_len) {
    case 3: condition_until<3, Saturated>(b, end); break;
    case 7: condition_until<7, Saturated>(b, end); break;
    default: condition_until<9, Saturated>(b, end); break;
  }
}

}  // namespace

bool begin_block_avx2(block_conditioning &b, conditioner &c, const uint16_t *samples, uint32_t count,
                      uint32_t *out, uint16_t *saturated) {
  if (c.dc_len != dc_window) return false;
  b.filter = &c;
  b.samples = samples;
  b.count = count;
  b.out = out;
  b.saturated = saturated;
  switch (c.mag_len) {
    case 3: begin_block<3>(b); return true;
    case 7: begin_block<7>(b); return true;
    case 9: begin_block<9>(b); return true;
    default: return false;
  }
}

void condition_until_avx2(block_conditioning &b, uint32_t end) {
  if (b.saturated != nullptr) {
    condition_with<true>(b, end);
  } else {
    condition_with<false>(b, end);
  }
}

void finish_block_avx2(block_conditioning &b) {
  switch (b.filter->mag_len) {
    case 3: finish_block<3>(b); break;
    case 7: finish_block<7>(b); break;
    default: finish_block<9>(b); break;
  }
}

bool condition_samples_avx2(conditioner &c, const uint16_t *samples, uint32_t count, uint32_t *out) {
  if (count == 0) return c.dc_len == dc_window;
  block_conditioning b;
  if (!begin_block_avx2(b, c, samples, count, out, nullptr)) return false;
  condition_until_avx2(b, count);
  finish_block_avx2(b);
  return true;
}

}  // namespace trevanix

#endif
