// The short table printed after the runs: per setting, scene and rate, the
// cost per sample, its multiple of real time and of the floor, candidates
// and frames per second and the cost of one candidate. The decoder's
// defaults come first, each further threshold in a section of its own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace trevanix::bench {

struct run_info {
  std::string scene;     // scene name, or "floor"
  std::string path;      // front-end path, empty for the floor
  float threshold;       // preamble threshold, 0 for the floor
  uint32_t chip_samples;
  double seconds;        // length of the signal
  uint64_t samples;
  uint64_t candidates;
  uint64_t frames;
};

// Keeps the console output and records every run's time per iteration.
class table_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override;
  const std::map<std::string, double> &seconds_per_run() const { return seconds_; }

 private:
  std::map<std::string, double> seconds_;
};

void print_summary(const std::map<std::string, run_info> &runs,
                   const std::map<std::string, double> &seconds_per_run);

}  // namespace trevanix::bench
