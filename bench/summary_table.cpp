#include "summary_table.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace trevanix::bench {

void table_reporter::ReportRuns(const std::vector<Run> &runs) {
  for (const Run &r : runs) {
    if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
    // With repetitions, the fastest one: the others only add the machine's
    // other work.
    const double t = r.cpu_accumulated_time / static_cast<double>(r.iterations);
    const auto [it, fresh] = seconds_.emplace(r.run_name.function_name, t);
    if (!fresh && t < it->second) it->second = t;
  }
  ConsoleReporter::ReportRuns(runs);
}

namespace {

const run_info *find_run(const std::map<std::string, run_info> &runs, const std::string &scene,
                         const std::string &path, uint32_t s, double seconds) {
  for (const auto &[name, info] : runs) {
    if (info.scene == scene && info.path == path && info.chip_samples == s &&
        info.seconds == seconds)
      return &info;
  }
  return nullptr;
}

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
  std::printf("\n%-10s %4s %-6s %5s %8s %8s %7s %6s %10s %8s %8s\n", "scene", "MS/s", "path",
              "sec", "ns/samp", "MS/s/cpu", "x-real", "xfloor", "cand/s", "frames/s", "ns/cand");
  // Rows by rate, then length, then traffic, plain before vector.
  std::vector<const run_info *> rows;
  for (const auto &[name, info] : runs) {
    if (info.scene != "floor") rows.push_back(&info);
  }
  auto traffic = [](const std::string &scene) {
    return scene == "quiet" ? 0 : scene == "permissive" ? 1 : scene == "ordinary" ? 2 : 3;
  };
  std::sort(rows.begin(), rows.end(), [&](const run_info *a, const run_info *b) {
    return std::tuple(a->chip_samples, a->seconds, traffic(a->scene), a->path != "plain") <
           std::tuple(b->chip_samples, b->seconds, traffic(b->scene), b->path != "plain");
  });
  for (const run_info *row : rows) {
    const run_info &info = *row;
    const double t = time_of(&info);
    if (t <= 0.0) continue;
    const double ns_per_sample = t * 1e9 / static_cast<double>(info.samples);
    const double rate = 2e6 * info.chip_samples;
    const double floor_t =
        time_of(find_run(runs, "floor", "", info.chip_samples, info.seconds));
    const double signal_s = static_cast<double>(info.samples) / rate;
    // A candidate's cost: the time above the same rate's quiet scene (same
    // noise, same path) for the candidates above it; left out where too few
    // candidates make it mostly measurement noise.
    std::string per_candidate = "-";
    const run_info *quiet = find_run(runs, "quiet", info.path, info.chip_samples, info.seconds);
    if (quiet != nullptr && quiet != &info && info.candidates > quiet->candidates + 20000) {
      const double extra = (t - time_of(quiet)) * 1e9 /
                           static_cast<double>(info.candidates - quiet->candidates);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.0f", extra);
      per_candidate = buf;
    }
    char floor_ratio[32] = "-";
    if (floor_t > 0.0) std::snprintf(floor_ratio, sizeof floor_ratio, "%.2f", t / floor_t);
    std::printf("%-10s %4.0f %-6s %5.1f %8.3f %8.0f %7.0f %6s %10.0f %8.0f %8s\n",
                info.scene.c_str(), rate / 1e6, info.path.c_str(), info.seconds, ns_per_sample,
                1e3 / ns_per_sample, (1e9 / ns_per_sample) / rate, floor_ratio,
                static_cast<double>(info.candidates) / signal_s,
                static_cast<double>(info.frames) / signal_s, per_candidate.c_str());
  }
  std::printf("\nfloor (read the words, write as many 32-bit values), ns/sample:");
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
