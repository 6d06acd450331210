#include "expected_delivery.h"

#include <cmath>
#include <numbers>

#include "demod_model.h"

namespace trevanix::render {

namespace {

// A DF 17 whose bits mix every neighbour pattern (runs of ones and zeros,
// alternations).
modes_frame reference_frame() { return extended_squitter(0x4840D6, 0x202CC371C32CE0ull); }

}  // namespace

std::vector<modelled_delivery> model_deliveries(const std::vector<uint16_t> &samples,
                                                uint32_t chip_samples,
                                                const std::vector<modes_frame> &frames,
                                                uint32_t ratio_num, uint32_t ratio_den) {
  const uint32_t s = chip_samples;
  const std::vector<uint32_t> m = model::magnitudes(samples, s);
  std::vector<modelled_delivery> out;
  for (std::size_t t = 0; t + std::size_t{240} * s <= m.size(); ++t) {
    if (!model::preamble_passes(m, t, s, ratio_num, ratio_den)) continue;
    const auto bytes = model::slice(m, t, s);
    for (std::size_t f = 0; f < frames.size(); ++f) {
      bool same = true;
      for (std::size_t i = 0; i < frames[f].length; ++i) same = same && bytes[i] == frames[f].bytes[i];
      if (!same) continue;
      const modelled_delivery d{true, t + uint64_t{240} * s, model::level(m, t, s, frames[f].length), f};
      if (out.empty() || d.timestamp > out.back().timestamp + s) {
        out.push_back(d);
      } else if (d.level > out.back().level) {
        out.back() = d;
      }
      break;
    }
  }
  return out;
}

modelled_delivery model_isolated_delivery(const modes_frame &frame, uint64_t first_pulse,
                                          uint32_t chip_samples, const pulse_shape &shape,
                                          uint32_t ratio_num, uint32_t ratio_den) {
  // Render at a fixed place with the carrier phase the reply meets at
  // first_pulse, so that the model's work does not grow with the index.
  const uint32_t s = chip_samples;
  const uint64_t x = 64 * s;
  pulse_shape local = shape;
  const double cycles = shape.carrier_cycles_per_sample *
                        (static_cast<double>(first_pulse) - static_cast<double>(x));
  local.carrier_phase += 2.0 * std::numbers::pi * (cycles - std::floor(cycles));
  std::vector<float> signal(static_cast<std::size_t>(x + 300 * s), 0.0f);
  add_modes(signal, x, frame, s, local);
  const auto found = model_deliveries(to_samples(signal), s, {frame}, ratio_num, ratio_den);
  if (found.empty()) return {};
  modelled_delivery d = found.front();
  d.timestamp = d.timestamp - x + first_pulse;
  return d;
}

int32_t timestamp_offset(uint32_t chip_samples, const pulse_shape &shape, uint64_t first_pulse) {
  const modelled_delivery d = model_isolated_delivery(reference_frame(), first_pulse, chip_samples, shape);
  if (!d.delivered) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(d.timestamp - first_pulse) -
                              int64_t{240} * chip_samples);
}

uint64_t expected_timestamp(uint64_t first_pulse, uint32_t chip_samples, const pulse_shape &shape) {
  const auto d = static_cast<uint64_t>(
      static_cast<int64_t>(timestamp_offset(chip_samples, shape, first_pulse)));
  return first_pulse + uint64_t{240} * chip_samples + d;
}

}  // namespace trevanix::render
