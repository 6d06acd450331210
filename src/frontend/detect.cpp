#include "frontend/detect.h"

#include <cstring>

#include "common/memory.h"
#include "common/vector_path.h"
#include "frontend/detect_avx2.h"
#include "frontend/ratio_search.h"

namespace trevanix {
namespace {

// Positions tested per pass of the plain scan: the test of each into a
// small array of answers, a loop with no branch that compilers turn into
// vector code, then the rare passes in order.
constexpr uint32_t plain_chunk = 256;

// The test of positions [0, n) of a, one answer (0 or 1) each, for the
// ratio num/1, the usual one: it needs no 64-bit products, as a pulse above
// limit = (2^32 - 1) / num passes against any 32-bit quiet sum and below
// that its product fits in 32 bits. The weakest pulse passes exactly when
// all four do, which needs no unsigned minimum (not every vector unit has
// one). The limit comes in as an argument, so the compiler does not turn
// the test back into an overflow check it cannot vectorise.
template <uint32_t S>
[[gnu::noinline]] void test_whole_ratio(const uint32_t *__restrict a, uint32_t n, uint32_t num, uint32_t limit,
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
void test_positions(const uint32_t *a, uint32_t n, uint32_t num, uint32_t den, uint8_t *answers) {
  if (den == 1) {
    test_whole_ratio<S>(a, n, num, 0xFFFFFFFFu / num, answers);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) answers[i] = preamble_passes<S>(a + i, num, den) ? 1 : 0;
}

// Calls found(i) for each position i of [0, n) of a that passes, in order.
template <uint32_t S, typename Found>
void scan_plain(const uint32_t *a, uint32_t n, uint32_t num, uint32_t den, Found &&found) {
  alignas(8) uint8_t answers[plain_chunk];
  for (uint32_t done = 0; done < n; done += plain_chunk) {
    const uint32_t len = n - done < plain_chunk ? n - done : plain_chunk;
    test_positions<S>(a + done, len, num, den, answers);
    for (uint32_t j = 0; j < len; j += 8) {
      uint64_t eight = 0;
      const uint32_t take = len - j < 8 ? len - j : 8;
      std::memcpy(&eight, answers + j, take);
      // Little- or big-endian alike: the byte of each lane is looked at in order.
      if (eight == 0) continue;
      for (uint32_t k = 0; k < take; ++k) {
        if (answers[j + k] != 0) found(done + j + k);
      }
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
  scan_plain<S>(a, n, d.ratio_num, d.ratio_den, [&](uint32_t i) {
    decode_candidate<S>(context, a + i + 16 * S, first + i);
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
  scan_plain<S>(a, n, num, den, [&](uint32_t i) { out.push_back(i); });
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
#endif

}  // namespace trevanix
