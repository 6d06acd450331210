// Renders a scene chunk by chunk: transmissions are admitted from the
// scheduler as time reaches them, drawn into each chunk they touch, noise is
// added, and the chunk is quantised and written. Truth lines go out once a
// transmission can no longer be overlapped by a later one.
#pragma once

#include <cstdint>
#include <cstdio>

#include "synth_options.h"

namespace trevanix::synth {

struct scene_totals {
  uint64_t samples = 0;
  uint64_t mode_s_frames = 0;
  uint64_t corrupted_frames = 0;
  uint64_t overlapped_frames = 0;
  uint64_t mode_ac_replies = 0;
};

// Samples go to `samples_out` (little-endian uint16), truth lines to
// `truth_out` when it is not null. Returns false when a write failed (errno
// tells why).
bool write_scene(const synth_options &options, std::FILE *samples_out, std::FILE *truth_out,
                 scene_totals &totals);

// Samples per chunk. Fixed, so that the noise (seeded per chunk) and thus
// the whole output depend on the seed alone.
inline constexpr uint32_t chunk_samples = 1u << 18;

}  // namespace trevanix::synth
