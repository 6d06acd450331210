// Time of adsb_parser_process over whole scenes, in blocks of 65536 samples,
// for every front-end path this CPU has, next to the floor: one pass that
// reads the same words and writes as many 32-bit values. Every scene runs at
// the decoder's defaults first; the traffic scenes again at threshold 3.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/frontend_path.h"
#include "parser_run.h"
#include "reference_counts.h"
#include "scene_files.h"
#include "summary_table.h"

namespace trevanix::bench {
namespace {

constexpr uint32_t block_samples = 65536;

// One scene file in memory at a time: they are large, and the runs are
// registered grouped by file.
const std::vector<uint16_t> &scene_samples(const scene_spec &scene, uint32_t s, double seconds) {
  // The key uses the file tag, not the scene's name, so the floor, quiet and permissive runs share
  // one loaded vector: at s = 10 and 1 s each of them asks for quiet/10/1. The returned reference
  // is good until a call with another key, which refills the same vector.
  static std::string loaded_key;
  static std::vector<uint16_t> loaded;
  std::ostringstream key;
  key << scene.file_tag << '/' << s << '/' << seconds;
  if (key.str() != loaded_key) {
    // Gives the old samples back before the next file is read; plain assignment would hold both
    // scenes in memory for a while.
    loaded.clear();
    loaded.shrink_to_fit();
    loaded = load_scene(scene, s, seconds);
    loaded_key = key.str();
  }
  return loaded;
}

// Keyed by benchmark name. A std::map keeps its elements in place while others are added, so the
// run_info pointers handed out during registration stay valid.
std::map<std::string, run_info> &registry() {
  static std::map<std::string, run_info> runs;
  return runs;
}

void floor_pass(benchmark::State &state, const scene_spec &scene, uint32_t s, double seconds,
                run_info *info) {
  const std::vector<uint16_t> &samples = scene_samples(scene, s, seconds);
  std::vector<uint32_t> out(block_samples);
  info->samples = samples.size();
  for (auto _ : state) {
    for (std::size_t done = 0; done < samples.size(); done += block_samples) {
      // The last block may be short: 150000 samples go as 65536, 65536 and 18928.
      const std::size_t n = samples.size() - done < block_samples ? samples.size() - done : block_samples;
      const uint16_t *in = samples.data() + done;
      uint32_t *o = out.data();
      for (std::size_t i = 0; i < n; ++i) o[i] = in[i];
      // Makes the compiler treat the stored values as used, so the widening loop cannot be dropped
      // as dead work.
      benchmark::DoNotOptimize(o);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(samples.size()));
}

void process_scene(benchmark::State &state, const scene_spec &scene, uint32_t s, double seconds,
                   float threshold, frontend_path path, run_info *info) {
  const std::vector<uint16_t> &samples = scene_samples(scene, s, seconds);
  const parser_settings settings{s, threshold};
  // Stays in force until release_frontend_path below, so the reference count and the timed
  // iterations run under the same path.
  force_frontend_path(path);
  // The library may call this function several times while it settles the iteration count. samples
  // is 0 only before the first count, so later calls reuse the stored numbers. The count is made
  // outside the timed loop and with the same block size as the timed runs, since their frame
  // totals are compared.
  if (info->samples == 0) {
    const scene_counts counts = count_scene(samples, settings, block_samples);
    info->samples = samples.size();
    info->candidates = counts.candidates;
    info->frames = counts.frames;
  }
  uint64_t frames = 0;
  for (auto _ : state) {
    // Each iteration gets a new parser, so no filter state or tracked address carries over from
    // the one before. Creating and deleting it stays off the clock.
    state.PauseTiming();
    frames = 0;
    parser_ptr p = make_parser(settings, &frames);
    state.ResumeTiming();
    run_blocks(*p, samples, block_samples);
    state.PauseTiming();
    p.reset();
    state.ResumeTiming();
  }
  release_frontend_path();
  // frames is zeroed in each iteration, so this compares the last iteration alone with the
  // reference.
  if (frames != info->frames) state.SkipWithError("frame count differs from the reference run");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(samples.size()));
  state.counters["candidates"] = static_cast<double>(info->candidates);
  state.counters["frames"] = static_cast<double>(info->frames);
}

std::vector<frontend_path> paths_to_run() {
  // Where plain is already the best path the list has one entry, so no name is registered twice.
  std::vector<frontend_path> paths{frontend_path::plain};
  if (best_frontend_path() != frontend_path::plain) paths.push_back(best_frontend_path());
  return paths;
}

void add_floor(uint32_t s, double seconds) {
  std::ostringstream name;
  name << "floor/" << 2 * s << "MSps/" << seconds << "s";
  run_info &info = registry()[name.str()];
  // The empty path and threshold 0 are the values print_summary searches for when it looks up a
  // row's floor. samples stays 0 until floor_pass fills it in.
  info = {"floor", "", 0.0f, s, seconds, 0, 0, 0};
  benchmark::RegisterBenchmark(name.str().c_str(), floor_pass, scene_named("quiet"), s, seconds, &info)
      ->Unit(benchmark::kMillisecond);
}

// Names read scene/rate/length/threshold/path, e.g. busy/20MSps/1s/t7/vector.
void add_scene(const std::string &scene_name, uint32_t s, double seconds, bool every_threshold) {
  const scene_spec &scene = scene_named(scene_name);
  // With every_threshold false only the first listed threshold runs, which for quiet and busy is
  // the default of 7.
  const std::size_t thresholds = every_threshold ? scene.thresholds.size() : 1;
  for (std::size_t k = 0; k < thresholds; ++k) {
    const float threshold = scene.thresholds[k];
    for (frontend_path path : paths_to_run()) {
      std::ostringstream name;
      name << scene_name << "/" << 2 * s << "MSps/" << seconds << "s/t" << threshold << "/"
           << frontend_path_name(path);
      run_info &info = registry()[name.str()];
      info = {scene_name, frontend_path_name(path), threshold, s, seconds, 0, 0, 0};
      benchmark::RegisterBenchmark(name.str().c_str(), process_scene, scene, s, seconds, threshold,
                                   path, &info)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

void register_all() {
  // These chip lengths mean 12, 20 and 24 million samples a second. count_scene handles just these
  // three; another value would leave candidates at 0. Floor, quiet and permissive follow one
  // another so that their shared file is loaded once.
  for (uint32_t s : {6u, 10u, 12u}) {
    add_floor(s, 1.0);
    for (const char *scene : {"quiet", "permissive", "ordinary", "busy"}) add_scene(scene, s, 1.0, true);
  }
  // Growth, at the defaults: cost per sample over 0.1 and 10 s of signal
  // next to the 1 s runs.
  for (double seconds : {0.1, 10.0}) {
    // A rate and length without a floor run of its own would show a dash in the xfloor column.
    add_floor(10, seconds);
    for (const char *scene : {"quiet", "busy"}) add_scene(scene, 10, seconds, false);
  }
}

}  // namespace
}  // namespace trevanix::bench

int main(int argc, char **argv) {
  using namespace trevanix::bench;
  // Takes the library's own flags out of argv, so whatever the next line still finds is unknown
  // and ends the program before anything is registered.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_all();
  table_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the runs, which fill in the registry's sample, candidate and frame counts. A
  // benchmark left out by a filter keeps its entry but has no time.
  print_summary(registry(), reporter.seconds_per_run());
  benchmark::Shutdown();
  return 0;
}
