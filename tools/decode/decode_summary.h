// What a run has seen, the summary printed at its end, and the progress bar
// shown for long files on a terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_set>

#include "decode/frame_format.h"

namespace trevanix::tool {

// Figures that add up over a stretch of the run: kept for the whole run and
// for the current statistics interval.
struct signal_counts {
  uint64_t samples = 0;  // of the input; the end-of-input flush is not signal
  uint64_t frames = 0;   // written out, after repeats were merged
  uint64_t by_df[32] = {};
  double power_sum = 0;   // of the frames' relative carrier powers
  double power_peak = 0;
  uint64_t strong = 0;    // frames above -3 dBFS
  double noise_sum = 0;   // relative noise power times the samples it covers
  uint64_t noise_samples = 0;
};

// A frame above this reads as strong, as trackers count it: the gain is
// close to overloading the converter.
constexpr double strong_signal_dbfs = -3.0;

struct decode_stats {
  signal_counts total;
  signal_counts interval;
  std::unordered_set<uint32_t> addresses;
  uint32_t tracked = 0;  // confirmed addresses at the end
  uint64_t merged_repeats = 0;
};

void stats_count(decode_stats &s, const decoded_frame &f);
// A block's noise floor (relative power, or negative when the block had
// none) over its `samples` samples of signal.
void stats_noise(decode_stats &s, double relative_noise, uint64_t samples);

// Mean frame power and mean noise power of the counts, in dBFS; -120 when
// there is none.
double mean_signal_dbfs(const signal_counts &c);
double mean_noise_dbfs(const signal_counts &c);

// Samples and seconds of signal, frames by DF, distinct and tracked
// addresses, signal and noise levels, wall time and speed as a multiple of
// real time.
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
