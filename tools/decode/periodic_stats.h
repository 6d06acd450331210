// Periodic statistics: a line to standard error and a JSON file rewritten
// atomically (a temporary file, then rename) each interval, with the last
// interval's figures and the run's. Field names follow the stats.json that
// trackers write, so that existing graphing picks them up.
//
// Intervals run on the wall clock, as an operator of a live receiver
// expects; a file decoded faster than real time may finish inside the
// first interval, so the run's end always reports once more (the last,
// partial interval), and every record gives the seconds of signal it
// covers beside its wall-clock span.
#pragma once

#include <cstdint>
#include <string>

#include "decode/decode_options.h"
#include "decode/decode_summary.h"

namespace trevanix::tool {

struct stats_reporter {
  double every_s = 0;  // 0: off
  bool line = false;   // --stats-every given: a line to standard error
  std::string json_path;
  unsigned rate_msps = 0;
  double run_start_unix = 0, interval_start_unix = 0;
  double interval_start = 0;  // monotonic
  uint64_t dropped_at_interval_start = 0;
  bool write_failed = false;  // reported once
};

// What the run's other parts know at report time.
struct report_context {
  uint32_t tracked = 0;
  uint64_t clients = 0;
  uint64_t dropped_bytes = 0;  // over the whole run
};

void reporter_start(stats_reporter &r, const decode_options &o, double now);
bool reporter_enabled(const stats_reporter &r);

// Milliseconds until the next report; -1 when off.
int reporter_timeout_ms(const stats_reporter &r, double now);

// Reports if the interval is over (or `final`), then starts the next one.
void reporter_tick(stats_reporter &r, decode_stats &s, const report_context &c, double now, bool final);

// The JSON document of one report (for the file).
std::string stats_json_text(const stats_reporter &r, const decode_stats &s, const report_context &c,
                            double now_unix);

}  // namespace trevanix::tool
