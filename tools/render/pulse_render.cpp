/*
 * Replies become pulse positions, pulses become a shaped carrier added into a float signal, and
 * the sum is rounded to words at the end. add_modes and add_mode_ac only work out where pulses
 * lie; add_pulse draws them. Since everything is added, replies and noise may overlap and come in
 * either order, but to_samples must be last, because its offset and clamp apply to the finished
 * sum.
 */
#include "pulse_render.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trevanix::render {

namespace {

// Needs i < width, or from_end wraps. Taking the smaller of both ramps handles pulses too short
// for a flat top: width 3 with rise 2 and fall 2 gives 1/3, 2/3, 1/3.
float envelope(uint32_t i, uint32_t width, const pulse_shape &shape) {
  float e = 1.0f;
  if (i < shape.rise_samples) {
    e = std::min(e, static_cast<float>(i + 1) / static_cast<float>(shape.rise_samples + 1));
  }
  const uint32_t from_end = width - 1 - i;
  if (from_end < shape.fall_samples) {
    e = std::min(e, static_cast<float>(from_end + 1) / static_cast<float>(shape.fall_samples + 1));
  }
  return e;
}

double carrier(uint64_t index, const pulse_shape &shape) {
  // Keep only the fraction of a cycle so that large stream indices lose no
  // phase precision.
  double cycles = shape.carrier_cycles_per_sample * static_cast<double>(index);
  cycles -= std::floor(cycles);
  return std::cos(2.0 * std::numbers::pi * cycles + shape.carrier_phase);
}

uint64_t splitmix64(uint64_t &state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uniform in (0, 1]: never 0, so that the logarithm below is finite.
double unit_interval(uint64_t &state) {
  // The shift leaves 53 bits, which a double holds exactly; adding 1 moves the range from 0..2^53
  // - 1 to 1..2^53.
  return (static_cast<double>(splitmix64(state) >> 11) + 1.0) * 0x1.0p-53;
}

}  // namespace

float amplitude_from_dbfs(double dbfs) { return static_cast<float>(2048.0 * std::pow(10.0, dbfs / 20.0)); }

void add_pulse(std::vector<float> &signal, uint64_t first, uint32_t width, const pulse_shape &shape,
               uint64_t signal_start) {
  for (uint32_t i = 0; i < width; ++i) {
    const uint64_t index = first + i;
    // The first test protects the unsigned subtraction in the second. The envelope still counts
    // from the pulse's own start, so a pulse cut by a chunk border has the same shape as one drawn
    // whole.
    if (index < signal_start || index - signal_start >= signal.size()) continue;
    const double value = shape.amplitude * envelope(i, width, shape) * carrier(index, shape);
    signal[static_cast<std::size_t>(index - signal_start)] += static_cast<float>(value);
  }
}

void add_modes(std::vector<float> &signal, uint64_t first_pulse, const modes_frame &frame,
               uint32_t chip_samples, const pulse_shape &shape, uint64_t signal_start) {
  // Which chips carry a pulse: the preamble, then one chip of each bit.
  const unsigned chips = 16 + 2 * frame.bit_count();
  std::vector<bool> on(chips, false);
  for (unsigned c : {0u, 2u, 7u, 9u}) on[c] = true;
  for (unsigned k = 0; k < frame.bit_count(); ++k) {
    const bool one = ((static_cast<unsigned>(frame.bytes[k / 8]) >> (7 - k % 8)) & 1u) != 0;
    on[16 + 2 * k + (one ? 0u : 1u)] = true;
  }
  // Runs of pulsed chips become one pulse, so that shaped edges appear only
  // where the carrier really switches.
  for (unsigned c = 0; c < chips;) {
    if (!on[c]) {
      ++c;
      continue;
    }
    // A 0 bit followed by a 1 pulses chips 17 + 2k and 18 + 2k, which touch; at 6 samples per chip
    // they are drawn as one pulse of 12 samples.
    unsigned end = c;
    while (end < chips && on[end]) ++end;
    add_pulse(signal, first_pulse + uint64_t{c} * chip_samples, (end - c) * chip_samples, shape,
              signal_start);
    c = end;
  }
}

void add_mode_ac(std::vector<float> &signal, uint64_t first_pulse, uint32_t code_pulses,
                 uint32_t chip_samples, const pulse_shape &shape, uint64_t signal_start) {
  const double samples_per_us = 2.0 * chip_samples;
  const auto width = static_cast<uint32_t>(std::lround(0.45 * samples_per_us));
  // Each position is rounded from the reply's start, so rounding errors do not add up: at 12
  // samples per us, n = 1 lands on 17 (17.4) and n = 2 on 35 (34.8), not 34.
  const auto at = [&](double us) {
    return first_pulse + static_cast<uint64_t>(std::llround(us * samples_per_us));
  };
  add_pulse(signal, at(0.0), width, shape, signal_start);
  for (unsigned n = 1; n <= 13; ++n) {
    if ((code_pulses >> (n - 1)) & 1u) add_pulse(signal, at(1.45 * n), width, shape, signal_start);
  }
  add_pulse(signal, at(20.3), width, shape, signal_start);
}

uint32_t mode_a_pulses(unsigned squawk) {
  const unsigned a = squawk / 1000 % 10, b = squawk / 100 % 10, c = squawk / 10 % 10, d = squawk % 10;
  // Position of each code bit among C1 A1 C2 A2 C4 A4 X B1 D1 B2 D2 B4 D4.
  const auto bit = [](unsigned digit, unsigned weight, unsigned position) {
    return (digit & weight) != 0 ? 1u << position : 0u;
  };
  // Bit 6, the X position, stays clear. 7700 sets bits 1, 3, 5 for A and 7, 9, 11 for B, which is
  // 0xAAA.
  return bit(c, 1, 0) | bit(a, 1, 1) | bit(c, 2, 2) | bit(a, 2, 3) | bit(c, 4, 4) | bit(a, 4, 5) |
         bit(b, 1, 7) | bit(d, 1, 8) | bit(b, 2, 9) | bit(d, 2, 10) | bit(b, 4, 11) | bit(d, 4, 12);
}

// The generator restarts from the seed on each call, so chunks of one scene need different seeds
// or they repeat the same noise.
void add_noise(std::vector<float> &signal, float rms, uint64_t seed) {
  uint64_t state = seed;
  for (std::size_t i = 0; i < signal.size(); i += 2) {
    const double radius = std::sqrt(-2.0 * std::log(unit_interval(state)));
    const double angle = 2.0 * std::numbers::pi * unit_interval(state);
    signal[i] += static_cast<float>(rms * radius * std::cos(angle));
    // Two uniform draws give two samples; with an odd length the last sine value is dropped.
    if (i + 1 < signal.size()) signal[i + 1] += static_cast<float>(rms * radius * std::sin(angle));
  }
}

std::vector<uint16_t> to_samples(const std::vector<float> &signal, long top) {
  std::vector<uint16_t> out(signal.size());
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const long v = std::lround(2048.0 + static_cast<double>(signal[i]));
    // Clamped while still a long, since a negative value or one above 65535 would wrap in the
    // cast. An input of 2500 gives 4548 and is held at 4095.
    out[i] = static_cast<uint16_t>(std::clamp(v, 0l, top));
  }
  return out;
}

}  // namespace trevanix::render
