// The wrong-rate warning.
//
// A stream decoded at the wrong rate yields nothing, silently. The library
// does not report how many preambles it saw, so the check gathers its own
// evidence while the main decoder has delivered nothing yet, over the first
// seconds of signal:
//  - two more parsers decode the same samples as if they came at the other
//    two rates, stricter than the main one (no repair, full confirmation);
//    three frames or more from one of them name the likely rate;
//  - failing that, each block is tested for pulses: a peak deviation from
//    the block's mean more than 10 times the mean absolute deviation (noise
//    alone stays near 4 to 6 times it even over a large block) and at least
//    40 input units. A stream where a quarter of the blocks carry pulses but
//    nothing is confirmed is likely at the wrong rate.
// The verdict comes after 2 s of signal, or at the end of a shorter input:
// the other rates' frames count however short it is, the pulse test only
// over at least 0.25 s. As soon as the main decoder delivers a frame the
// check stops and costs nothing more.
#pragma once

#include <cstdint>

#include "decode/decode_options.h"

struct adsb_parser;

namespace trevanix::tool {

struct rate_check {
  bool active = false;
  unsigned chip_samples = 0;  // the rate given
  adsb_parser *other[2] = {nullptr, nullptr};
  unsigned other_chip_samples[2] = {0, 0};
  uint64_t other_frames[2] = {0, 0};
  uint64_t blocks = 0, pulsed_blocks = 0;
  uint64_t samples = 0;
  bool warned = false;
};

void rate_check_start(rate_check &c, const decode_options &o);

// Looks at the next block; main_frames is what the main decoder delivered
// so far. May print the warning.
void rate_check_block(rate_check &c, const uint16_t *samples, uint32_t count, uint64_t main_frames);

// End of input: gives the verdict for a short input.
void rate_check_finish(rate_check &c, uint64_t main_frames);

void rate_check_stop(rate_check &c);

}  // namespace trevanix::tool
