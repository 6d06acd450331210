// One parser as the benchmark drives it: the usual host settings, a callback
// that only counts, and the scene handed over in fixed-size blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "recording.h"
#include "reference_counts.h"
#include "trevanix.h"

namespace trevanix::bench {

using test::parser_ptr;

inline void TREVANIX_CALL count_frame(const uint8_t *, uint8_t, uint32_t, uint16_t, uint64_t,
                                      void *user_data) {
  if (user_data != nullptr) ++*static_cast<uint64_t *>(user_data);
}

// Timeout 60 s, repair of up to two bits, confirmation level 2, no weak frames:
// the command line's defaults.
inline parser_ptr make_parser(const parser_settings &s, uint64_t *frames) {
  return parser_ptr(adsb_parser_create(static_cast<uint8_t>(s.chip_samples), 60, 2, s.threshold, 2,
                                       0, count_frame, frames));
}

inline void run_blocks(adsb_parser &p, const std::vector<uint16_t> &samples, uint32_t block) {
  const std::size_t total = samples.size();
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = total - done < block ? total - done : block;
    adsb_parser_process(&p, samples.data() + done, static_cast<uint32_t>(n));
    done += n;
  }
}

}  // namespace trevanix::bench
