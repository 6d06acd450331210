#include "decode/decode_summary.h"

#include <string>

namespace trevanix::tool {

void stats_count(decode_stats &s, const decoded_frame &f) {
  ++s.frames;
  ++s.by_df[downlink_format(f)];
  s.addresses.insert(f.address & 0xFFFFFFu);
}

void print_summary(std::FILE *out, const decode_stats &s, unsigned rate_msps, double wall_seconds,
                   bool interrupted) {
  const double signal_seconds = static_cast<double>(s.samples) / (rate_msps * 1e6);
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
  std::fprintf(out, "  addresses: %zu distinct, %u tracked at the end\n", s.addresses.size(), s.tracked);
  if (s.merged_repeats)
    std::fprintf(out, "  repeats merged across blocks: %llu\n", static_cast<unsigned long long>(s.merged_repeats));
  if (wall_seconds > 0 && signal_seconds > 0)
    std::fprintf(out, "  wall time %.3f s, %.1fx real time\n", wall_seconds, signal_seconds / wall_seconds);
  else
    std::fprintf(out, "  wall time %.3f s\n", wall_seconds);
}

void progress_update(progress_bar &p, const decode_stats &s, unsigned rate_msps, double now) {
  if (!p.enabled || now - p.started < 1.0 || now - p.last_draw < 0.25) return;
  p.last_draw = now;
  const double signal_seconds = static_cast<double>(s.samples) / (rate_msps * 1e6);
  const double speed = signal_seconds / (now - p.started);
  if (p.total_samples > 0) {
    const double fraction = static_cast<double>(s.samples) / static_cast<double>(p.total_samples);
    constexpr int width = 30;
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

void progress_clear(progress_bar &p) {
  if (!p.drawn) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  p.drawn = false;
}

}  // namespace trevanix::tool
