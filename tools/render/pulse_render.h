// Rendering replies as receiver samples. A signal is a run of float values
// around the converter's mid-scale (0 = 2048); pulses and noise are added
// into it, then it is rounded into 12-bit words.
//
// Time is counted in samples of the stream ("stream index"); the signal's
// element 0 sits at stream index `signal_start` (0 by default), so a long
// scene can be rendered in chunks with a carrier that stays continuous.
// Parts of a pulse outside the signal are left out.
#pragma once

#include <cstdint>
#include <vector>

#include "modes_frame.h"

namespace trevanix::render {

// Peak carrier amplitude, in converter units, of a level in dB below full
// scale: 2048 * 10^(dbfs / 20). 0 dBFS = 2048 (the carrier swings over the
// whole 12-bit range), -6 dBFS ~ 1026, -20 dBFS ~ 205.
float amplitude_from_dbfs(double dbfs);

// Shape of every pulse drawn by one call. A pulse of width w samples drawn
// from sample x covers samples x .. x + w - 1; its envelope is 1 there except
// for a linear rise over its first `rise_samples` samples and a linear fall
// over its last `fall_samples` ((i + 1) / (rise + 1) at sample i of the rise,
// mirrored for the fall). It multiplies a carrier of `carrier_cycles_per_sample`
// (0.25: a quarter of the sample rate) whose phase is
// 2 pi * cycles_per_sample * stream_index + carrier_phase, so pulses of one
// scene stay phase-continuous.
struct pulse_shape {
  float amplitude = 100.0f;  // converter units (about -26 dBFS; levels unsaturated)
  uint32_t rise_samples = 0;
  uint32_t fall_samples = 0;
  double carrier_cycles_per_sample = 0.25;
  double carrier_phase = 0.0;  // radians at stream index 0
};

// Adds one pulse of `width` samples starting at stream index `first`.
void add_pulse(std::vector<float> &signal, uint64_t first, uint32_t width, const pulse_shape &shape,
               uint64_t signal_start = 0);

// Adds a Mode S reply whose first preamble pulse starts at stream index
// `first_pulse`: pulses of one chip (chip_samples samples) in chips 0, 2, 7
// and 9, then for each bit k of the frame a pulse in chip 16 + 2k when the
// bit is 1, else in chip 17 + 2k. Adjacent pulses join into one.
void add_modes(std::vector<float> &signal, uint64_t first_pulse, const modes_frame &frame,
               uint32_t chip_samples, const pulse_shape &shape, uint64_t signal_start = 0);

// Mode A/C reply as interference: framing pulses F1 at 0 and F2 at 20.3 us,
// information pulses at n * 1.45 us (n = 1..13, bit n - 1 of `code_pulses`:
// C1 A1 C2 A2 C4 A4 X B1 D1 B2 D2 B4 D4 from bit 0), each 0.45 us wide,
// positions rounded to the nearest sample (2 * chip_samples samples per us).
void add_mode_ac(std::vector<float> &signal, uint64_t first_pulse, uint32_t code_pulses,
                 uint32_t chip_samples, const pulse_shape &shape, uint64_t signal_start = 0);

// The information pulses of a Mode A identity code given as four octal
// digits written in decimal (7700 -> A=7 B=7 C=0 D=0), in add_mode_ac's order.
uint32_t mode_a_pulses(unsigned squawk);

// Adds white gaussian noise of standard deviation `rms` (converter units).
// Deterministic: the same seed gives the same noise (splitmix64 and
// Box-Muller).
void add_noise(std::vector<float> &signal, float rms, uint64_t seed);

// Rounds each value to the nearest integer around 2048 and clamps it to
// 0..top: 4095 for a 12-bit converter, up to 65535 for the wider words the
// library also accepts.
std::vector<uint16_t> to_samples(const std::vector<float> &signal, long top = 4095);

}  // namespace trevanix::render
