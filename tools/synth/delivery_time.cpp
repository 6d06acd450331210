#include "synth/delivery_time.h"

#include <cmath>

#include "render/expected_delivery.h"

namespace trevanix::synth {

preamble_ratio ratio_for_threshold(double threshold, unsigned chip_samples) {
  const double target = threshold + (chip_samples == 6 ? 3.0 : 2.0);
  preamble_ratio best{1000, 1};
  double best_error = INFINITY;
  for (uint32_t den = 1; den <= 1000; ++den) {
    const double num = std::round(target * den);
    if (num < 1 || num > 1000) continue;
    const double error = std::fabs(num / den - target);
    if (error < best_error - 1e-12) {
      best = {static_cast<uint32_t>(num), den};
      best_error = error;
    }
  }
  return best;
}

uint64_t delivery_timestamp(const render::modes_frame &sent, uint64_t first_pulse, unsigned chip_samples,
                            const render::pulse_shape &shape, preamble_ratio ratio) {
  const render::modelled_delivery d =
      render::model_isolated_delivery(sent, first_pulse, chip_samples, shape, ratio.num, ratio.den);
  if (d.delivered) return d.timestamp;
  // A frame the model does not get back whole (an injected error in the
  // preamble's reach, say) keeps the shape's usual offset.
  return render::expected_timestamp(first_pulse, chip_samples, shape);
}

}  // namespace trevanix::synth
