#include "frontend/detect.h"

#include <cstring>

#include "api/parser.h"
#include "decode/decode_candidate.h"
#include "frontend/detect_avx2.h"
#include "frontend/frontend_path.h"

namespace trevanix {
namespace {

// Tests positions [0, n) of a, stamping position i with first + i.
template <uint32_t S>
void scan(adsb_parser &parser, const uint32_t *a, uint32_t n, uint64_t first) {
  if (frontend_path_in_use() == frontend_path::avx2) {
    scan_avx2<S>(parser, a, n, first);
    return;
  }
  const uint32_t num = parser.ratio_num;
  const uint32_t den = parser.ratio_den;
  for (uint32_t i = 0; i < n; ++i) {
    if (preamble_passes<S>(a + i, num, den)) decode_candidate<S>(parser, a + i + 16 * S, first + i);
  }
}

template <uint32_t S>
void detect_block(adsb_parser &parser, const uint32_t *magnitude, uint32_t count) {
  constexpr uint32_t window = 240 * S;
  uint32_t *carry = parser.carry_window;
  const uint64_t base = parser.sample_count;
  std::memcpy(carry + window, magnitude, window * sizeof(uint32_t));
  scan<S>(parser, carry, window, base);
  scan<S>(parser, magnitude, count - window, base + window);
  parser.sample_count = base + count;
  std::memcpy(carry, magnitude + (count - window), window * sizeof(uint32_t));
}

template <uint32_t S>
void detect_window(adsb_parser &parser, uint32_t count) {
  constexpr uint32_t window = 240 * S;
  uint32_t *carry = parser.carry_window;
  const uint64_t base = parser.sample_count;
  scan<S>(parser, carry, count, base);
  parser.sample_count = base + count;
  std::memmove(carry, carry + count, window * sizeof(uint32_t));
}

template <uint32_t S>
void list_plain(const uint32_t *a, uint32_t n, uint32_t num, uint32_t den, std::vector<uint32_t> &out) {
  for (uint32_t i = 0; i < n; ++i) {
    if (preamble_passes<S>(a + i, num, den)) out.push_back(i);
  }
}

template <uint32_t S>
void list_with(frontend_path path, const uint32_t *a, uint32_t n, uint32_t num, uint32_t den,
               std::vector<uint32_t> &out) {
  if (path == frontend_path::avx2) {
    list_passing_avx2<S>(a, n, num, den, out);
  } else {
    list_plain<S>(a, n, num, den, out);
  }
}

}  // namespace

void list_passing(frontend_path path, uint32_t chip_samples, const uint32_t *a, uint32_t n,
                  uint32_t num, uint32_t den, std::vector<uint32_t> &out) {
  switch (chip_samples) {
    case 6: list_with<6>(path, a, n, num, den, out); break;
    case 10: list_with<10>(path, a, n, num, den, out); break;
    case 12: list_with<12>(path, a, n, num, den, out); break;
    default: break;
  }
}

void detect_preambles(adsb_parser &parser, const uint32_t *magnitude, uint32_t count) {
  switch (parser.chip_samples) {
    case 6: detect_block<6>(parser, magnitude, count); break;
    case 10: detect_block<10>(parser, magnitude, count); break;
    case 12: detect_block<12>(parser, magnitude, count); break;
    default: break;
  }
}

void detect_in_window(adsb_parser &parser, uint32_t count) {
  switch (parser.chip_samples) {
    case 6: detect_window<6>(parser, count); break;
    case 10: detect_window<10>(parser, count); break;
    case 12: detect_window<12>(parser, count); break;
    default: break;
  }
}

}  // namespace trevanix
