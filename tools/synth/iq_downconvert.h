// The rendered stream as a 2.4 MS/s tuner would deliver it: mixed down from
// its carrier to complex baseband, low-pass filtered to the output band,
// decimated, and quantised to interleaved unsigned 8-bit I/Q around 127.5,
// the format common 8-bit receivers write. Decoders of that format can then
// be run on the same scene as ours.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace trevanix::synth {

inline constexpr double iq_output_rate_hz = 2.4e6;

// Input sample rates (2 * chip_samples MS/s) that divide into the output rate.
inline bool iq_rate_supported(unsigned chip_samples) { return chip_samples % 6 == 0; }

class iq_downconverter {
 public:
  // chip_samples: 6 or 12. carrier_cycles_per_sample: the scene's carrier.
  iq_downconverter(unsigned chip_samples, double carrier_cycles_per_sample);

  // Takes the next samples of the stream (converter units around
  // mid-scale, as rendered) and appends the I/Q bytes of every output sample
  // whose filter span they complete.
  void push(const std::vector<float> &signal, std::vector<uint8_t> &out);
  // After the last push: the output samples the stream's end leaves, the
  // filter reading zeros past it. One output sample per `decimation()`
  // input samples in all, rounded up.
  void finish(std::vector<uint8_t> &out);

  unsigned decimation() const { return decimation_; }

 private:
  void emit(uint64_t available, std::vector<uint8_t> &out);

  unsigned decimation_;
  double cycles_per_sample_;
  std::vector<float> taps_;
  std::vector<std::complex<float>> mixed_;  // baseband from stream index base_
  uint64_t base_ = 0;
  uint64_t consumed_ = 0;  // input samples pushed
  uint64_t next_output_ = 0;
};

}  // namespace trevanix::synth
