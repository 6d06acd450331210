#include "frontend/condition_avx2.h"

#include <cstring>

#include "api/parser.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TREVANIX_HAVE_AVX2_KERNELS 1
#endif

namespace trevanix {

#ifdef TREVANIX_HAVE_AVX2_KERNELS
namespace {

#define TREVANIX_AVX2 __attribute__((target("avx2")))

// Samples per chunk: the chunk's words, rectified values and magnitudes
// stay in the first-level cache.
constexpr uint32_t chunk = 2048;
// Room in front of each chunk for the history carried from the previous
// one (6 words, mag_len <= 9 rectified values), keeping the chunk aligned.
constexpr uint32_t lead = 16;

// The filter's closed form, which the running sums of the plain loop equal
// exactly: r_t = |6 x_(t-3) - (x_(t-5) + ... + x_t)| over the raw words (the
// mid-scale offset cancels), M_t = r_(t-W+1) + ... + r_t. Every value fits
// in 32 bits for any 16-bit word.
struct chunk_buffers {
  alignas(32) int32_t words[lead + chunk];
  alignas(32) int32_t rect[lead + chunk];
};

TREVANIX_AVX2 inline __m256i load8(const int32_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

TREVANIX_AVX2 void widen_words(const uint16_t *in, uint32_t n, int32_t *words) {
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
    _mm256_store_si256(reinterpret_cast<__m256i *>(words + i), _mm256_cvtepu16_epi32(w));
  }
  for (; i < n; ++i) words[i] = in[i];
}

inline int32_t rectified(const int32_t *x) {
  const int32_t d = x[-5] + x[-4] + x[-3] + x[-2] + x[-1] + x[0];
  const int32_t c = 6 * x[-3] - d;
  return c < 0 ? -c : c;
}

// rect[i] from words[i - 5 .. i], for i in [0, n).
TREVANIX_AVX2 void rectify(const int32_t *words, uint32_t n, int32_t *rect) {
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const int32_t *x = words + i;
    const __m256i m = load8(x - 3);
    const __m256i d = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_add_epi32(load8(x - 5), load8(x - 4)),
                         _mm256_add_epi32(m, load8(x - 2))),
        _mm256_add_epi32(load8(x - 1), _mm256_load_si256(reinterpret_cast<const __m256i *>(x))));
    const __m256i m2 = _mm256_add_epi32(m, m);
    const __m256i m6 = _mm256_add_epi32(m2, _mm256_add_epi32(m2, m2));
    _mm256_store_si256(reinterpret_cast<__m256i *>(rect + i),
                       _mm256_abs_epi32(_mm256_sub_epi32(m6, d)));
  }
  for (; i < n; ++i) rect[i] = rectified(words + i);
}

// out[i] = rect[i - W + 1] + ... + rect[i], for i in [0, n).
template <uint32_t W>
TREVANIX_AVX2 void window_sum(const int32_t *rect, uint32_t n, uint32_t *out) {
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const int32_t *r = rect + i;
    __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i *>(r));
    __m256i b = load8(r - 1);
    for (uint32_t k = 2; k + 1 < W; k += 2) {
      a = _mm256_add_epi32(a, load8(r - k));
      b = _mm256_add_epi32(b, load8(r - k - 1));
    }
    if constexpr (W % 2 == 1) a = _mm256_add_epi32(a, load8(r - (W - 1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_add_epi32(a, b));
  }
  for (; i < n; ++i) {
    const int32_t *r = rect + i;
    uint32_t m = 0;
    for (int k = 0; k < static_cast<int>(W); ++k) m += static_cast<uint32_t>(r[-k]);
    out[i] = m;
  }
}

template <uint32_t W>
TREVANIX_AVX2 void condition_block(adsb_parser &p, const uint16_t *samples, uint32_t count,
                                   uint32_t *out) {
  static_assert(W >= 1 && W <= lead);
  chunk_buffers buf;
  int32_t *words = buf.words + lead;
  int32_t *rect = buf.rect + lead;
  // The newest six centred samples and W rectified values sit at ring_pos.
  const uint32_t pos = p.ring_pos;
  int32_t *word_history = words - 6;
  int32_t *rect_history = rect - W;
  for (uint32_t k = 0; k < 6; ++k) word_history[k] = p.raw_history[pos + k] + 2048;
  for (uint32_t k = 0; k < W; ++k) rect_history[k] = static_cast<int32_t>(p.rect_history[pos + k]);

  for (uint32_t done = 0; done < count;) {
    const uint32_t n = count - done < chunk ? count - done : chunk;
    widen_words(samples + done, n, words);
    rectify(words, n, rect);
    window_sum<W>(rect, n, out + done);
    // The newest entries become the next chunk's history; a chunk shorter
    // than the history keeps part of the old one.
    std::memmove(word_history, words + n - 6, 6 * sizeof(int32_t));
    std::memmove(rect_history, rect + n - W, W * sizeof(int32_t));
    done += n;
  }

  // The state the plain loop would leave: the position moves on by count
  // modulo the segment, and the newest entries sit there.
  const uint32_t segment = p.ring_span * 999;
  const uint32_t end = static_cast<uint32_t>((static_cast<uint64_t>(pos) + count) % segment);
  int32_t dc = 0;
  for (uint32_t k = 0; k < 6; ++k) {
    p.raw_history[end + k] = word_history[k] - 2048;
    dc += word_history[k] - 2048;
  }
  uint32_t mag = 0;
  for (uint32_t k = 0; k < W; ++k) {
    p.rect_history[end + k] = static_cast<uint32_t>(rect_history[k]);
    mag += static_cast<uint32_t>(rect_history[k]);
  }
  p.ring_pos = end;
  p.dc_sum = dc;
  p.mag_sum = mag;
}

}  // namespace

bool condition_block_avx2(adsb_parser &parser, const uint16_t *samples, uint32_t count,
                          uint32_t *out) {
  if (parser.dc_len != dc_window) return false;
  switch (parser.mag_len) {
    case 3: condition_block<3>(parser, samples, count, out); return true;
    case 7: condition_block<7>(parser, samples, count, out); return true;
    case 9: condition_block<9>(parser, samples, count, out); return true;
    default: return false;
  }
}

#else

bool condition_block_avx2(adsb_parser &, const uint16_t *, uint32_t, uint32_t *) { return false; }

#endif

}  // namespace trevanix
