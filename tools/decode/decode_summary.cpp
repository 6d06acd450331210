/*
 * Accumulates figures about decoded frames and noise, and prints them as a final summary or a live
 * progress line. Each frame and noise reading goes into both the whole-run and the interval
 * counts; the summary and the progress line read the whole-run ones. Powers are summed on a linear
 * scale and become decibels only when a mean or peak is reported.
 */
#include "decode/decode_summary.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "decode/frame_format.h"

namespace trevanix::tool {

namespace {

void count_frame(signal_counts &c, const decoded_frame &f) {
  ++c.frames;
  // by_df has 32 entries, so downlink_format must return 0 to 31.
  ++c.by_df[downlink_format(f)];
  c.power_sum += f.power;
  c.power_peak = std::max(c.power_peak, f.power);
  if (power_dbfs(f.power) > strong_signal_dbfs) ++c.strong;
}

}  // namespace

void stats_count(decode_stats &s, const decoded_frame &f) {
  count_frame(s.total, f);
  count_frame(s.interval, f);
  // The mask keeps the 24 address bits, so differing upper bits cannot make one address count
  // twice.
  s.addresses.insert(f.address & 0xFFFFFFu);
}

void stats_noise(decode_stats &s, double relative_noise, uint64_t samples) {
  // Returning before the sums change keeps a block without a reading from pulling the mean down.
  if (relative_noise < 0 || samples == 0) return;
  for (signal_counts *c : {&s.total, &s.interval}) {
    c->noise_sum += relative_noise * static_cast<double>(samples);
    c->noise_samples += samples;
  }
}

// The mean is taken before the conversion: powers 0.1 and 0.001 average 0.0505, while averaging
// their decibels would amount to 0.01.
double mean_signal_dbfs(const signal_counts &c) {
  return c.frames ? power_dbfs(c.power_sum / static_cast<double>(c.frames)) : -120.0;
}

// Dividing by samples weights long blocks more: 0.001 over 30000 samples and 0.004 over 10000 give
// 70 / 40000 = 0.00175.
double mean_noise_dbfs(const signal_counts &c) {
  return c.noise_samples ? power_dbfs(c.noise_sum / static_cast<double>(c.noise_samples)) : -120.0;
}

void print_summary(std::FILE *out, const decode_stats &stats, unsigned rate_msps, double wall_seconds,
                   bool interrupted) {
  const signal_counts &s = stats.total;
  const double signal_seconds = static_cast<double>(s.samples) / (rate_msps * 1e6);
  // Collects text such as "DF11 3, DF17 40"; it stays empty without frames, and the parentheses
  // are then left out.
  std::string by_df;
  for (unsigned df = 0; df < 32; ++df) {
    if (s.by_df[df] == 0) continue;
    by_df += by_df.empty() ? "" : ", ";
    by_df += "DF" + std::to_string(df) + " " + std::to_string(s.by_df[df]);
  }
  std::fprintf(out, "trevanix decode%s: %llu samples, %.3f s of signal at %u MS/s\n",
               interrupted ? " (interrupted)" : "", static_cast<unsigned long long>(s.samples), signal_seconds,
               rate_msps);
  std::fprintf(out, "  frames: %llu%s%s%s\n", static_cast<unsigned long long>(s.frames), by_df.empty() ? "" : " (",
               by_df.c_str(), by_df.empty() ? "" : ")");
  std::fprintf(out, "  addresses: %zu distinct, %u tracked at the end\n", stats.addresses.size(), stats.tracked);
  if (s.frames)
    std::fprintf(out, "  signal: mean %.1f dBFS, peak %.1f dBFS, %llu strong (above %.0f dBFS); noise %.1f dBFS\n",
                 mean_signal_dbfs(s), power_dbfs(s.power_peak), static_cast<unsigned long long>(s.strong),
                 strong_signal_dbfs, mean_noise_dbfs(s));
  else if (s.noise_samples)
    std::fprintf(out, "  noise %.1f dBFS\n", mean_noise_dbfs(s));
  if (stats.merged_repeats)
    std::fprintf(out, "  repeats merged across blocks: %llu\n", static_cast<unsigned long long>(stats.merged_repeats));
  if (wall_seconds > 0 && signal_seconds > 0)
    std::fprintf(out, "  wall time %.3f s, %.1fx real time\n", wall_seconds, signal_seconds / wall_seconds);
  else
    std::fprintf(out, "  wall time %.3f s\n", wall_seconds);
}

void progress_update(progress_bar &p, const decode_stats &stats, unsigned rate_msps, double now) {
  const signal_counts &s = stats.total;
  // The one-second wait also keeps the speed's divisor below from being zero or tiny.
  if (!p.enabled || now - p.started < 1.0 || now - p.last_draw < 0.25) return;
  p.last_draw = now;
  const double signal_seconds = static_cast<double>(s.samples) / (rate_msps * 1e6);
  const double speed = signal_seconds / (now - p.started);
  if (p.total_samples > 0) {
    const double fraction = static_cast<double>(s.samples) / static_cast<double>(p.total_samples);
    constexpr int width = 30;
    // Adding 0.5 rounds to the nearest mark: a quarter done is 7.5 of 30, drawn as 8.
    const int filled = static_cast<int>(fraction * width + 0.5);
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = 0;
    std::fprintf(stderr, "\r[%s] %5.1f%%  %.1fx real time  %llu frames ", bar, fraction * 100.0, speed,
                 static_cast<unsigned long long>(s.frames));
  } else {
    std::fprintf(stderr, "\r%.1f s of signal  %.1fx real time  %llu frames ", signal_seconds, speed,
                 static_cast<unsigned long long>(s.frames));
  }
  std::fflush(stderr);
  p.drawn = true;
}

// Wipes the line so other output can start on a clean one. Without a drawn bar nothing is written,
// which keeps escape codes out of a redirected standard error.
void progress_clear(progress_bar &p) {
  if (!p.drawn) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  p.drawn = false;
}

}  // namespace trevanix::tool
