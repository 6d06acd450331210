#include "synth/iq_downconvert.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trevanix::synth {

namespace {

// Windowed-sinc low-pass (Hamming) with its cut-off at half the output rate
// and unit gain at DC.
std::vector<float> low_pass(unsigned decimation) {
  const unsigned n = 6 * decimation + 1;
  const double cutoff = 0.5 / decimation;  // cycles per input sample
  std::vector<double> h(n);
  double sum = 0.0;
  for (unsigned i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) - (n - 1) / 2.0;
    const double sinc = t == 0.0 ? 1.0 : std::sin(2.0 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t) / (2.0 * cutoff);
    const double window = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
    h[i] = sinc * window;
    sum += h[i];
  }
  std::vector<float> taps(n);
  for (unsigned i = 0; i < n; ++i) taps[i] = static_cast<float>(h[i] / sum);
  return taps;
}

uint8_t quantise(float v) {
  return static_cast<uint8_t>(std::clamp(std::lround(127.5 + static_cast<double>(v)), 0l, 255l));
}

}  // namespace

iq_downconverter::iq_downconverter(unsigned chip_samples, double carrier_cycles_per_sample)
    : decimation_(static_cast<unsigned>(std::lround(2e6 * chip_samples / iq_output_rate_hz))),
      cycles_per_sample_(carrier_cycles_per_sample),
      taps_(low_pass(decimation_)) {}

void iq_downconverter::push(const std::vector<float> &signal, std::vector<uint8_t> &out) {
  // The mixer's phase is taken exactly at the start of each piece, then
  // advanced by rotation: no drift builds up over a long scene.
  const double turns = std::fmod(cycles_per_sample_ * static_cast<double>(consumed_), 1.0);
  std::complex<double> phasor = std::polar(1.0, -2.0 * std::numbers::pi * turns);
  const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * cycles_per_sample_);
  for (float v : signal) {
    mixed_.push_back(std::complex<float>(phasor * static_cast<double>(v)));
    phasor *= step;
  }
  consumed_ += signal.size();
  emit(consumed_, out);
}

void iq_downconverter::finish(std::vector<uint8_t> &out) {
  const uint64_t end = consumed_;
  mixed_.resize(mixed_.size() + taps_.size(), std::complex<float>(0.0f, 0.0f));
  consumed_ += taps_.size();
  emit(end, out);
}

// Output sample k filters input k * decimation .. k * decimation + taps - 1;
// it is emitted once those are in and k * decimation < available.
void iq_downconverter::emit(uint64_t available, std::vector<uint8_t> &out) {
  // Mixing halves a real carrier's amplitude; 2048 converter units map to
  // the full 8-bit swing of 127.5.
  const float scale = 2.0f * 127.5f / 2048.0f;
  const std::size_t n = taps_.size();
  while (next_output_ * decimation_ < available && next_output_ * decimation_ + n <= consumed_) {
    const std::complex<float> *x = mixed_.data() + (next_output_ * decimation_ - base_);
    float i_sum = 0.0f;
    float q_sum = 0.0f;
    for (std::size_t j = 0; j < n; ++j) {
      i_sum += taps_[j] * x[j].real();
      q_sum += taps_[j] * x[j].imag();
    }
    out.push_back(quantise(i_sum * scale));
    out.push_back(quantise(q_sum * scale));
    ++next_output_;
  }
  // Keep what later outputs still read.
  const uint64_t keep_from = std::min<uint64_t>(next_output_ * decimation_, consumed_);
  mixed_.erase(mixed_.begin(), mixed_.begin() + static_cast<std::ptrdiff_t>(keep_from - base_));
  base_ = keep_from;
}

}  // namespace trevanix::synth
