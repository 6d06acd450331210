// The timestamp the library should deliver for one transmitted frame.
//
// Below saturation the delivered timestamp is the first pulse plus 240*S
// plus a small offset that depends only on the pulse shape and the carrier's
// phase. Once the level saturates every repeat of a reply ties and the
// earliest one that passes the preamble test and slices cleanly wins, which
// depends on the frame's bits and on the decoder's preamble ratio. So the
// frame as sent is run through the demodulation model with the ratio that
// the decoder's threshold gives.
#pragma once

#include <cstdint>

#include "render/modes_frame.h"
#include "render/pulse_render.h"

namespace trevanix::synth {

struct preamble_ratio {
  uint32_t num = 5;
  uint32_t den = 1;
};

// The decoder's preamble threshold as the fraction its preamble test uses:
// the threshold plus 3 at S = 6, plus 2 at S = 10 and 12, as the closest
// fraction with terms up to 1000.
preamble_ratio ratio_for_threshold(double threshold, unsigned chip_samples);

uint64_t delivery_timestamp(const render::modes_frame &sent, uint64_t first_pulse, unsigned chip_samples,
                            const render::pulse_shape &shape, preamble_ratio ratio);

}  // namespace trevanix::synth
