#include "expected_delivery.h"

#include "demod_model.h"

namespace trevanix::render {

namespace {

// A DF 17 whose bits mix every neighbour pattern (runs of ones and zeros,
// alternations), at an amplitude well below the level's saturation.
modes_frame reference_frame() { return extended_squitter(0x4840D6, 0x202CC371C32CE0ull); }

}  // namespace

int32_t timestamp_offset(uint32_t chip_samples, const pulse_shape &shape) {
  // Render the reference reply alone, find every position that passes a
  // strict preamble test and slices back into the frame, and keep the
  // strongest (the earliest on equal level), as the library's repeat merge
  // does.
  const uint32_t s = chip_samples;
  const uint64_t x = 64 * s;  // far from the stream's start, phase as given
  pulse_shape unit = shape;
  unit.amplitude = 100.0f;
  const modes_frame frame = reference_frame();
  std::vector<float> signal(x + 300 * s, 0.0f);
  add_modes(signal, x, frame, s, unit);
  const std::vector<uint32_t> m = model::magnitudes(to_samples(signal), s);

  int64_t best_t = -1;
  uint32_t best_sum = 0;
  for (uint64_t t = x - 2 * s; t < x + 2 * s; ++t) {
    if (!model::preamble_passes(m, t, s, 3, 1)) continue;
    if (model::slice(m, t, s) != frame.bytes) continue;
    const uint32_t sum = model::contrast_sum(m, t, s, 14);
    if (best_t < 0 || sum > best_sum) {
      best_t = static_cast<int64_t>(t);
      best_sum = sum;
    }
  }
  if (best_t < 0) return 0;
  return static_cast<int32_t>(best_t - static_cast<int64_t>(x));
}

uint64_t expected_timestamp(uint64_t first_pulse, uint32_t chip_samples, const pulse_shape &shape) {
  const auto d = static_cast<uint64_t>(static_cast<int64_t>(timestamp_offset(chip_samples, shape)));
  return first_pulse + uint64_t{240} * chip_samples + d;
}

}  // namespace trevanix::render
