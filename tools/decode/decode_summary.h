// What a run has seen, the summary printed at its end, and the progress bar
// shown for long files on a terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_set>

#include "decode/frame_format.h"

namespace trevanix::tool {

struct decode_stats {
  uint64_t samples = 0;  // of the input; the end-of-input flush is not signal
  uint64_t frames = 0;   // written out, after repeats were merged
  uint64_t by_df[32] = {};
  std::unordered_set<uint32_t> addresses;
  uint32_t tracked = 0;  // confirmed addresses at the end
  uint64_t merged_repeats = 0;
  bool odd_byte = false;
};

void stats_count(decode_stats &s, const decoded_frame &f);

// Samples and seconds of signal, frames by DF, distinct and tracked
// addresses, wall time and speed as a multiple of real time.
void print_summary(std::FILE *out, const decode_stats &s, unsigned rate_msps, double wall_seconds,
                   bool interrupted);

struct progress_bar {
  bool enabled = false;
  uint64_t total_samples = 0;  // 0 when the input's length is unknown
  double started = 0;
  double last_draw = -1;
  bool drawn = false;
};

// Draws at most four times a second, and only once the run has taken a
// second (short files finish before a bar would help).
void progress_update(progress_bar &p, const decode_stats &s, unsigned rate_msps, double now);
void progress_clear(progress_bar &p);

}  // namespace trevanix::tool
