// The true signal level of delivered frames, measured on the raw samples,
// and the noise floor.
//
// The library's 16-bit level is a contrast of the conditioned magnitudes and
// saturates about 17 dB below full scale, while operators set gain and judge
// range by the carrier's real strength. So the tool holds the raw samples of
// the current block and one frame window before it, finds each delivered
// frame's pulses there (it knows the frame's bits, and its first preamble
// pulse lies 240*S samples plus the conditioning's delay of about S samples
// before the timestamp) and measures their mean power.
//
// Scale: power relative to a carrier whose peak is full scale (2048 units).
// A carrier of peak A has mean power A^2 / 2, so the relative power is
// 2 * mean square / 2048^2 and a carrier of peak A reads 20*log10(A / 2048)
// dBFS. A frame's reading has the power of its own empty chips (noise alone)
// taken off, so weak frames read their carrier, not carrier plus noise, and
// the reading depends on the frame's samples only, not on block boundaries.
// The noise floor is on the same scale: the median power of the block's
// noise windows (below) that no delivered frame touches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trevanix::tool {

struct signal_meter {
  unsigned chip_samples = 0;
  size_t keep = 0;              // samples kept before a block: a frame window plus the delay
  std::vector<uint16_t> held;   // raw samples, sized once; held[0] is at stream index held_start
  size_t held_count = 0;        // of them in use
  uint64_t held_start = 0;
  uint64_t block_start = 0;     // stream index of the current block's first sample
  size_t block_count = 0;
  std::vector<uint8_t> window_touched;  // per noise window of the block: by a delivered frame
  std::vector<double> scratch;  // window powers, for the median
};

// The noise floor is measured on windows of 64 samples, one every 256: a
// quarter of the samples is plenty for a median, at a quarter of the cost.
constexpr size_t noise_window_samples = 64;
constexpr size_t noise_window_stride = 256;

// Sizes every buffer for blocks of up to max_block samples, so that the
// steady state allocates nothing.
void meter_start(signal_meter &m, unsigned chip_samples, size_t max_block);

// Where the next block's samples go, right after the samples kept from the
// blocks before (room for max_block of them): the input is read straight in,
// so that the block is never copied. Drops what is no longer needed; call it
// only between blocks.
uint16_t *meter_block_space(signal_meter &m);

// Takes the block about to be handed to the library: in place when it was
// read into meter_block_space, else copied in.
void meter_begin_block(signal_meter &m, const uint16_t *samples, size_t count);

// The relative power (1 = a full-scale carrier) of a frame delivered during
// the current block, noise taken off (at least that of a carrier of one
// unit, -66 dBFS); marks the frame's samples as not noise. Returns 0 when
// the frame's samples are not held.
double meter_frame_power(signal_meter &m, const uint8_t *data, unsigned length, uint64_t timestamp);

// Ends the block, whose samples it reads once more (so before the next
// meter_block_space). Returns the relative noise power over the windows no
// frame touched, or -1 when every window was touched (or the block is
// shorter than one window).
double meter_end_block(signal_meter &m);

}  // namespace trevanix::tool
