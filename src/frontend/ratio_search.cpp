#include "frontend/ratio_search.h"

#include <cmath>

namespace trevanix {

float ratio_target(uint32_t chip_samples, float preamble_threshold) {
  switch (chip_samples) {
    case 6: return preamble_threshold + 3.0f;
    case 10:
    case 12: return preamble_threshold + 2.0f;
    default: return preamble_threshold + 1.0f;
  }
}

ratio search_ratio(float target) {
  // Each step rounds to float as written: the build asks for standard
  // excess precision and SSE float math, so every target finds the same
  // fraction.
  float best = 4294967296.0f;
  uint32_t num = 1;
  uint32_t den = 1;
  ratio kept{0, 0};
  ratio examined{1, 1};
  while (den <= 1000 && num <= 1000) {
    examined = {num, den};
    const float r = static_cast<float>(num) / static_cast<float>(den);
    const float d = std::fabs(r - target);
    if (d < best) {
      kept = {num, den};
      best = d;
      if (d < 0.01f) break;
    }
    if (r > target) {
      ++den;
    } else {
      ++num;
    }
  }
  return kept.num != 0 ? kept : examined;
}

}  // namespace trevanix
