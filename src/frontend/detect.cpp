#include "frontend/detect.h"

#include <bit>
#include <cstring>

#include "common/memory.h"
#include "common/vector_path.h"
#include "decode/slice_neighbours.h"
#include "frontend/detect_avx2.h"
#include "frontend/preamble_pretest.h"
#include "frontend/ratio_search.h"

namespace trevanix {
namespace {

// Positions tested per pass of the plain scan: the test of each into a
// small array of answers, a loop with no branch that compilers turn into
// vector code, then the rare passes in order. The usual ratios (num/1)
// take the 16-bit pre-test, whose few open answers take the exact test;
// other ratios, and magnitudes too large for the pre-test (only tests pass
// such), take the exact test everywhere.
constexpr uint32_t plain_chunk = pretest_chunk;

template <uint32_t S>
void test_positions(const uint32_t *a, uint32_t n, uint32_t num, uint32_t den, bool narrow,
                    uint32_t &shift, uint16_t *answers) {
  if (narrow && den == 1) {
    pretest_whole_ratio<S>(a, n, num, shift, answers);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) answers[i] = preamble_passes<S>(a + i, num, den) ? pretest_passes : pretest_fails;
  // The scan reads answers eight at a time.
  for (uint32_t i = n; i % 8 != 0; ++i) answers[i] = pretest_fails;
}

// Bit i set when bit `bit` of answer i of the four in `word` is, answer i
// being the word's bits 16 i .. 16 i + 15 (how memcpy reads four uint16_t
// on a little-endian machine; on a big-endian one the lanes come reversed,
// so there the answers are read one by one). The multiply moves bit 16 i to
// bit 48 + i, with no carry reaching those bits.
inline uint32_t answer_lanes(uint64_t word, uint32_t bit) {
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t picked = (word >> bit) & 0x0001000100010001u;
    return static_cast<uint32_t>((picked * 0x0001000200040008u) >> 48) & 0xFu;
  } else {
    uint16_t four[4];
    std::memcpy(four, &word, sizeof four);
    uint32_t lanes = 0;
    for (uint32_t i = 0; i < 4; ++i) lanes |= ((four[i] >> bit) & 1u) << i;
    return lanes;
  }
}

// Calls found(base, lanes) for each group of eight positions base + k of
// [0, n) of a where some pass (bit k of lanes set), in order; a group at
// the end may hold fewer than eight positions.
// narrow: every magnitude of the windows is below pretest_bound.
template <uint32_t S, typename Found>
void scan_plain(const uint32_t *a, uint32_t n, uint32_t num, uint32_t den, bool narrow, Found &&found) {
  alignas(16) uint16_t answers[plain_chunk + 8];
  uint32_t shift = 0;
  for (uint32_t done = 0; done < n; done += plain_chunk) {
    const uint32_t len = n - done < plain_chunk ? n - done : plain_chunk;
    test_positions<S>(a + done, len, num, den, narrow, shift, answers);
    for (uint32_t j = 0; j < len; j += 8) {
      // Eight answers in two words; those past len are 0 or not looked at.
      uint64_t eight[2];
      std::memcpy(eight, answers + j, sizeof eight);
      if ((eight[0] | eight[1]) == 0) continue;
      const uint32_t take = len - j < 8 ? len - j : 8;
      const uint32_t kept = (1u << take) - 1;
      uint32_t lanes = (answer_lanes(eight[0], 0) | answer_lanes(eight[1], 0) << 4) & kept;
      for (uint32_t open = (answer_lanes(eight[0], 1) | answer_lanes(eight[1], 1) << 4) & kept; open != 0;
           open &= open - 1) {
        const auto k = static_cast<uint32_t>(std::countr_zero(open));
        if (preamble_passes<S>(a + done + j + k, num, den)) lanes |= 1u << k;
      }
      if (lanes != 0) found(done + j, lanes);
    }
  }
}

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
  // Conditioned magnitudes are below pretest_bound: at most 9 * 327675.
  static_assert(9 * 327675u < pretest_bound);
  scan_plain<S>(a, n, d.ratio_num, d.ratio_den, true, [&](uint32_t base, uint32_t lanes) {
    // A lone candidate is sliced by the decoder; neighbours that pass
    // together (several positions of one reply) are sliced as a group and
    // judged one by one, in order. A group needs its eighth position's
    // window, which a group at the end may lack.
    if ((lanes & (lanes - 1)) == 0 || base + 8 > n) {
      for (; lanes != 0; lanes &= lanes - 1) {
        const auto k = static_cast<uint32_t>(std::countr_zero(lanes));
        decode_lone<S>(context, a + base + k + 16 * S, first + base + k);
      }
      return;
    }
    uint8_t frames[8][16];
    const uint32_t *m = a + base + 16 * S;
    for (lanes = slice_neighbours<S>(m, lanes, frames); lanes != 0; lanes &= lanes - 1) {
      const auto k = static_cast<uint32_t>(std::countr_zero(lanes));
      decode_sliced<S>(context, m + k, frames[k], first + base + k);
    }
  });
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
  // Any input is allowed here, not only conditioned magnitudes.
  const uint32_t window = n == 0 ? 0 : n + 240 * S - 1;
  bool narrow = true;
  for (uint32_t i = 0; i < window; ++i) narrow = narrow && a[i] < pretest_bound;
  scan_plain<S>(a, n, num, den, narrow, [&](uint32_t base, uint32_t lanes) {
    for (; lanes != 0; lanes &= lanes - 1) out.push_back(base + static_cast<uint32_t>(std::countr_zero(lanes)));
  });
}

// The scan as it stood before the 16-bit pre-test, kept as the reference
// the plain scan is compared against: the ratio num/1 in 32-bit lanes,
// where a pulse above limit = (2^32 - 1) / num passes against any 32-bit
// quiet sum and below that its product fits in 32 bits; any other ratio
// through preamble_passes.
template <uint32_t S>
void test_whole_ratio_32(const uint32_t *__restrict a, uint32_t n, uint32_t num, uint32_t limit,
                         uint8_t *__restrict answers) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t *p = a + i;
    const uint32_t quiet = p[1 * S] + p[3 * S] + p[4 * S] + p[5 * S] + p[6 * S] + p[8 * S] +
                           p[10 * S] + p[11 * S] + p[12 * S] + p[13 * S] + p[14 * S] + p[15 * S];
    auto strong = [&](uint32_t pulse) { return (pulse > limit) | (pulse * num > quiet); };
    answers[i] = static_cast<uint8_t>(strong(p[0]) & strong(p[2 * S]) & strong(p[7 * S]) & strong(p[9 * S]));
  }
}

template <uint32_t S>
void list_reference(const uint32_t *a, uint32_t n, uint32_t num, uint32_t den, std::vector<uint32_t> &out) {
  std::vector<uint8_t> answers(n);
  if (den == 1) {
    test_whole_ratio_32<S>(a, n, num, 0xFFFFFFFFu / num, answers.data());
  } else {
    for (uint32_t i = 0; i < n; ++i) answers[i] = preamble_passes<S>(a + i, num, den) ? 1 : 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (answers[i] != 0) out.push_back(i);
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

void list_passing_reference(uint32_t chip_samples, const uint32_t *a, uint32_t n, uint32_t num,
                            uint32_t den, std::vector<uint32_t> &out) {
  switch (chip_samples) {
    case 6: list_reference<6>(a, n, num, den, out); break;
    case 10: list_reference<10>(a, n, num, den, out); break;
    case 12: list_reference<12>(a, n, num, den, out); break;
    default: break;
  }
}
#endif

}  // namespace trevanix
