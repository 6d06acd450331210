#include "frontend/detect.h"

#include <cstring>

#include "api/parser.h"
#include "decode/decode_candidate.h"

namespace trevanix {
namespace {

// Tests positions [0, n) of a, stamping position i with first + i.
template <uint32_t S>
void scan(adsb_parser &parser, const uint32_t *a, uint32_t n, uint64_t first) {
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

}  // namespace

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
