// What `trevanix synth` is asked to render.
#pragma once

#include <cstdint>
#include <string>

namespace trevanix::synth {

// What goes to the sample output: the receiver's 12-bit words at --rate, or
// the same stream tuned down to 2.4 MS/s 8-bit I/Q (iq_downconvert.h).
enum class sample_format { u16, iq8 };

struct synth_options {
  unsigned chip_samples = 0;      // 6, 10, 12 (from --rate 12, 20, 24); 0 = not given
  double seconds = 1.0;
  uint32_t aircraft = 10;
  uint64_t seed = 1;
  double noise_dbfs = -45.0;      // RMS of the noise, dB relative to 2048 units
  double min_dbfs = -30.0;        // per-aircraft peak carrier level, drawn between these
  double max_dbfs = -6.0;
  double carrier_mhz = -1.0;      // < 0: a quarter of the sample rate
  double rise_ns = 50.0;          // pulse envelope rise and fall, rounded to samples
  double fall_ns = 100.0;
  double error_rate = 0.0;        // fraction of Mode S frames sent with 1 or 2 bits wrong
  double replies_rate = 1.0;      // DF 4/5/20/21 replies per aircraft per second
  double allcall_rate = 0.0;      // DF 11 all-call replies (interrogator code overlaid) per aircraft per second
  double modeac_rate = 20.0;      // Mode A/C replies per second, whole scene
  double threshold = 7.0;         // the decoder's preamble threshold the truth timestamps assume
  sample_format format = sample_format::u16;
  std::string output = "-";       // samples; "-" = standard output
  std::string truth;              // JSON lines of the Mode S frames; empty = none
  bool help = false;
};

// Reads the subcommand's arguments (argv[0] = "synth"). Throws
// tool::usage_error for anything wrong, including a missing --rate.
synth_options parse_synth_options(int argc, char **argv);

extern const char synth_usage[];

// Derived values.
inline double sample_rate_hz(const synth_options &o) { return 2e6 * o.chip_samples; }
uint64_t total_samples(const synth_options &o);

}  // namespace trevanix::synth
