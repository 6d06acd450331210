// One line of a scene's truth file: a Mode S frame as it was sent, as JSON.
//
//   {"hex":"8D4840D6...","df":17,"address":"4840D6","first_pulse":N,
//    "timestamp":T,"level_dbfs":-12.34,"errors":K,"sent":"8D...",
//    "overlap":false,"kind":"position","rate":20}
//
// hex is the frame the transponder built; sent is what went on the air
// (hex with the injected errors; equal to hex when errors is 0). timestamp is
// what the library should deliver for it; overlap tells that another
// transmission keyed the carrier at the same time.
#pragma once

#include <cstdint>
#include <string>

#include "render/modes_frame.h"

namespace trevanix::synth {

struct truth_record {
  render::modes_frame intended{};
  render::modes_frame sent{};
  uint32_t address = 0;
  uint64_t first_pulse = 0;
  uint64_t timestamp = 0;
  double level_dbfs = 0.0;
  unsigned errors = 0;
  bool overlap = false;
  const char *kind = "";
  unsigned rate_msps = 0;
};

// The line, newline included. Hex digits are upper case.
std::string format_truth_line(const truth_record &record);

std::string upper_hex(const render::modes_frame &frame);

}  // namespace trevanix::synth
