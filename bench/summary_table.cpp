/*
 * Turns the library's run reports into a table of costs per sample and per candidate. While the
 * benchmarks run, the reporter stores CPU seconds per iteration under each benchmark's registered
 * name. Afterwards print_summary joins those times with the run_info entries through the same
 * names, so both maps must use identical keys. Each row is then set against two others of the same
 * rate and length, the floor and the quiet scene. A time of 0 stands for a benchmark that was not
 * measured, and its row is left out.
 */
#include "summary_table.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "scene_files.h"

namespace trevanix::bench {

void table_reporter::ReportRuns(const std::vector<Run> &runs) {
  for (const Run &r : runs) {
    // Aggregates such as mean and median arrive here as runs too and would be mistaken for
    // measurements; the second test guards the division below.
    if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
    // With repetitions, the fastest one: the others only add the machine's
    // other work.
    const double t = r.cpu_accumulated_time / static_cast<double>(r.iterations);
    // emplace leaves an existing entry alone, so a repetition of 0.012 s followed by one of 0.010
    // s ends as 0.010.
    const auto [it, fresh] = seconds_.emplace(r.run_name.function_name, t);
    if (!fresh && t < it->second) it->second = t;
  }
  ConsoleReporter::ReportRuns(runs);
}

namespace {

// Comparing floating-point values for equality works here because both sides are copies of the
// same constants, never computed. The result points into runs, or is null when nothing matches.
const run_info *find_run(const std::map<std::string, run_info> &runs, const std::string &scene,
                         const std::string &path, float threshold, uint32_t s, double seconds) {
  for (const auto &[name, info] : runs) {
    if (info.scene == scene && info.path == path && info.threshold == threshold &&
        info.chip_samples == s && info.seconds == seconds)
      return &info;
  }
  return nullptr;
}

void print_section_header(float threshold) {
  if (threshold == default_threshold) {
    std::printf("\ndecoder defaults: correction 2, threshold %g, confirm 2\n", threshold);
  } else {
    std::printf("\nthreshold %g (correction 2, confirm 2)\n", threshold);
  }
  // The widths must stay in step with the row format in print_summary.
  std::printf("%-10s %4s %4s %-6s %5s %8s %8s %7s %6s %10s %8s %8s\n", "scene", "MS/s", "thr",
              "path", "sec", "ns/samp", "MS/s/cpu", "x-real", "xfloor", "cand/s", "frames/s",
              "ns/cand");
}

// Compares addresses, so info must point into this very map; a copy of an entry would yield an
// empty name and therefore a time of 0.
std::string name_of(const std::map<std::string, run_info> &runs, const run_info *info) {
  for (const auto &[name, i] : runs) {
    if (&i == info) return name;
  }
  return {};
}

}  // namespace

void print_summary(const std::map<std::string, run_info> &runs,
                   const std::map<std::string, double> &seconds_per_run) {
  auto time_of = [&](const run_info *info) -> double {
    if (info == nullptr) return 0.0;
    const auto it = seconds_per_run.find(name_of(runs, info));
    return it == seconds_per_run.end() ? 0.0 : it->second;
  };
  // Rows by setting (the defaults first), then rate, length, traffic, plain
  // before vector.
  std::vector<const run_info *> rows;
  for (const auto &[name, info] : runs) {
    if (info.scene != "floor") rows.push_back(&info);
  }
  auto traffic = [](const std::string &scene) {
    return scene == "quiet" ? 0 : scene == "permissive" ? 1 : scene == "ordinary" ? 2 : 3;
  };
  auto key = [&](const run_info *r) {
    // false sorts before true, so the default threshold leads and the rest follow in ascending
    // order: sections 7, 3, 9.
    return std::tuple(r->threshold != default_threshold, r->threshold, r->chip_samples, r->seconds,
                      traffic(r->scene), r->path != "plain");
  };
  std::sort(rows.begin(), rows.end(),
            [&](const run_info *a, const run_info *b) { return key(a) < key(b); });
  // No scene uses a negative threshold, so the first printed row always opens a section. The
  // header waits until a row has a time, which avoids empty sections.
  float section = -1.0f;
  for (const run_info *row : rows) {
    const run_info &info = *row;
    const double t = time_of(&info);
    if (t <= 0.0) continue;
    if (info.threshold != section) {
      section = info.threshold;
      print_section_header(section);
    }
    // For example, 0.05 s for 20 million samples is 2.5 ns per sample, or 400 MS/s, which is 20
    // times real time at 20 MS/s.
    const double ns_per_sample = t * 1e9 / static_cast<double>(info.samples);
    const double rate = 2e6 * info.chip_samples;
    const double floor_t =
        time_of(find_run(runs, "floor", "", 0.0f, info.chip_samples, info.seconds));
    // Taken from the sample count, not from info.seconds, so the per-second columns follow the
    // file's real length.
    const double signal_s = static_cast<double>(info.samples) / rate;
    // A candidate's cost: the time above the same rate's quiet scene (same
    // noise, same path, same threshold where it was timed, else the
    // defaults) for the candidates above it; left out where too few
    // candidates make it mostly measurement noise.
    std::string per_candidate = "-";
    // Permissive runs at threshold 9, where quiet has no entry, so it falls back to quiet at 7.
    const run_info *quiet =
        find_run(runs, "quiet", info.path, info.threshold, info.chip_samples, info.seconds);
    if (quiet == nullptr)
      quiet = find_run(runs, "quiet", info.path, default_threshold, info.chip_samples, info.seconds);
    // A quiet row is not its own baseline. The margin of 20000 also keeps the unsigned subtraction
    // below from wrapping.
    if (quiet != nullptr && quiet != &info && info.candidates > quiet->candidates + 20000) {
      const double extra = (t - time_of(quiet)) * 1e9 /
                           static_cast<double>(info.candidates - quiet->candidates);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.0f", extra);
      per_candidate = buf;
    }
    char floor_ratio[32] = "-";
    if (floor_t > 0.0) std::snprintf(floor_ratio, sizeof floor_ratio, "%.2f", t / floor_t);
    std::printf("%-10s %4.0f %4g %-6s %5.1f %8.3f %8.0f %7.0f %6s %10.0f %8.0f %8s\n",
                info.scene.c_str(), rate / 1e6, info.threshold, info.path.c_str(), info.seconds,
                ns_per_sample,
                1e3 / ns_per_sample, (1e9 / ns_per_sample) / rate, floor_ratio,
                static_cast<double>(info.candidates) / signal_s,
                static_cast<double>(info.frames) / signal_s, per_candidate.c_str());
  }
  std::printf("\nfloor (read the words, write as many 32-bit values), ns/sample:");
  // Map order is text order, so at 20 MS/s the 10 s floor is printed before the 1 s one.
  for (const auto &[name, info] : runs) {
    if (info.scene != "floor") continue;
    const double t = time_of(&info);
    if (t <= 0.0) continue;
    std::printf("  %.0f MS/s %.1fs: %.3f", 2.0 * info.chip_samples, info.seconds,
                t * 1e9 / static_cast<double>(info.samples));
  }
  std::printf("\n");
}

}  // namespace trevanix::bench
