/*
 * Turns the decoder's running counts into a log line and a JSON file at a fixed interval.
 * reporter_start sets the baselines, reporter_timeout_ms tells the poll loop how long it may
 * sleep, and reporter_tick reports and then moves the baselines on. Due times are worked out on
 * the caller's clock, while the JSON's time stamps come from the real-time clock. The network's
 * dropped bytes arrive as a run total, so an interval's share is the difference from the value
 * saved at its start.
 */
#include "decode/periodic_stats.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "decode/frame_format.h"
#include "decode/loop_log.h"

namespace trevanix::tool {

namespace {

double unix_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One call adds at most 255 characters and snprintf cuts the rest silently, so longer text must be
// split over several calls.
void append(std::string &out, const char *format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  out += text;
}

// A null distinct leaves that key out, as the interval's record does; only the run's record has
// the count.
void append_period(std::string &out, const signal_counts &c, double start, double end, unsigned rate_msps,
                   uint32_t tracked, uint64_t clients, uint64_t dropped, const size_t *distinct) {
  // The signal's length follows from the samples, not the clock: 40,000,000 samples at 20 MS/s
  // give 2.000000 seconds.
  append(out, "{\"start\":%.3f,\"end\":%.3f,\"seconds\":%.6f,", start, end,
         static_cast<double>(c.samples) / (rate_msps * 1e6));
  append(out, "\"local\":{\"samples_processed\":%llu", static_cast<unsigned long long>(c.samples));
  // Without frames both signal keys are absent, so a reader of the JSON cannot count on them.
  if (c.frames) {
    append(out, ",\"signal\":%.1f,\"peak_signal\":%.1f", mean_signal_dbfs(c), power_dbfs(c.power_peak));
  }
  append(out, ",\"strong_signals\":%llu", static_cast<unsigned long long>(c.strong));
  if (c.noise_samples) append(out, ",\"noise\":%.1f", mean_noise_dbfs(c));
  append(out, "},\"messages\":%llu,\"messages_by_df\":[", static_cast<unsigned long long>(c.frames));
  for (unsigned df = 0; df < 32; ++df) append(out, df ? ",%llu" : "%llu", static_cast<unsigned long long>(c.by_df[df]));
  append(out, "],\"tracks\":{\"tracked\":%u", tracked);
  if (distinct) append(out, ",\"distinct\":%zu", *distinct);
  append(out, "},\"network\":{\"clients\":%llu,\"bytes_dropped\":%llu}}", static_cast<unsigned long long>(clients),
         static_cast<unsigned long long>(dropped));
}

// Writes the file whole under a temporary name, then renames it over the
// old one, so that a reader never sees a partial file.
bool write_atomically(const std::string &path, const std::string &text, std::string &error) {
  // The temporary file sits beside the target because rename cannot cross file systems.
  const std::string temporary = path + ".tmp";
  std::FILE *f = std::fopen(temporary.c_str(), "w");
  if (!f) {
    error = "cannot write '" + temporary + "': " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Closed even after a short write, so the handle is not leaked; buffered data may also fail only
  // here, hence the check.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    error = "cannot write '" + temporary + "': " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot rename '" + temporary + "' to '" + path + "': " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

void print_line(const stats_reporter &r, const signal_counts &c, const report_context &ctx, double wall) {
  std::string text = "trevanix decode: stats: ";
  append(text, "%.1f s (%.1f s of signal): %llu frames, %u tracked", wall,
         static_cast<double>(c.samples) / (r.rate_msps * 1e6), static_cast<unsigned long long>(c.frames),
         ctx.tracked);
  if (c.frames)
    append(text, ", signal %.1f dBFS mean, %.1f peak, %llu strong", mean_signal_dbfs(c), power_dbfs(c.power_peak),
           static_cast<unsigned long long>(c.strong));
  if (c.noise_samples) append(text, ", noise %.1f dBFS", mean_noise_dbfs(c));
  append(text, ", %llu clients, %llu bytes dropped", static_cast<unsigned long long>(ctx.clients),
         static_cast<unsigned long long>(ctx.dropped_bytes - r.dropped_at_interval_start));
  log_line(text);
}

}  // namespace

void reporter_start(stats_reporter &r, const decode_options &o, double now) {
  r = stats_reporter{};
  r.every_s = o.stats_every_s;
  r.line = o.stats_line;
  r.json_path = o.stats_json;
  r.rate_msps = o.rate_msps;
  r.run_start_unix = r.interval_start_unix = unix_seconds();
  r.interval_start = now;
}

bool reporter_enabled(const stats_reporter &r) { return r.every_s > 0; }

int reporter_timeout_ms(const stats_reporter &r, double now) {
  if (!reporter_enabled(r)) return -1;
  const double wait = r.interval_start + r.every_s - now;
  // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the report is due.
  return wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000.0));
}

std::string stats_json_text(const stats_reporter &r, const decode_stats &s, const report_context &c,
                            double now_unix) {
  std::string out;
  append(out, "{\"now\":%.3f,\"interval\":%.3f,\"last\":", now_unix, r.every_s);
  append_period(out, s.interval, r.interval_start_unix, now_unix, r.rate_msps, c.tracked, c.clients,
                c.dropped_bytes - r.dropped_at_interval_start, nullptr);
  out += ",\"total\":";
  const size_t distinct = s.addresses.size();
  append_period(out, s.total, r.run_start_unix, now_unix, r.rate_msps, c.tracked, c.clients, c.dropped_bytes,
                &distinct);
  out += "}\n";
  return out;
}

// A final call skips the wait for the interval's end but still does nothing when reporting is off.
void reporter_tick(stats_reporter &r, decode_stats &s, const report_context &c, double now, bool final) {
  if (!reporter_enabled(r) || (!final && now - r.interval_start < r.every_s)) return;
  const double now_unix = unix_seconds();
  if (r.line) print_line(r, s.interval, c, now - r.interval_start);
  if (!r.json_path.empty()) {
    std::string error;
    // Only the warning is limited to once; each later report tries the file again.
    if (!write_atomically(r.json_path, stats_json_text(r, s, c, now_unix), error) && !r.write_failed) {
      log_format("trevanix decode: warning: %s (statistics go on in memory)", error.c_str());
      r.write_failed = true;
    }
  }
  // Cleared only after both outputs have read it, and even when the write failed; s.total is left
  // alone.
  s.interval = signal_counts{};
  // Counts from now, not from the due time: with a 10 s interval, a report at 12 s puts the next
  // at 22 s.
  r.interval_start = now;
  r.interval_start_unix = now_unix;
  r.dropped_at_interval_start = c.dropped_bytes;
}

}  // namespace trevanix::tool
