// The benchmark's scenes: what each one asks the synthesiser for, and the
// rendered samples, made once and cached on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trevanix::bench {

struct scene_spec {
  std::string name;      // quiet, ordinary, busy, permissive
  uint32_t aircraft;
  double replies_rate;   // DF 4/5/20/21 replies per aircraft per second
  double modeac_rate;    // Mode A/C replies per second, whole scene
  // Preamble thresholds the scene is timed at: the first is the decoder's
  // default wherever the scene is not defined by its threshold.
  std::vector<float> thresholds;
  std::string file_tag;  // scenes that differ only in the threshold share a file
};

// The decoder's defaults (trevanix decode): two-bit repair, threshold 7,
// confirmation 2. The benchmark's parsers always repair and confirm so;
// the threshold is the one setting that varies.
inline constexpr float default_threshold = 7.0f;

const std::vector<scene_spec> &scene_specs();
const scene_spec &scene_named(const std::string &name);

// Samples of one scene at one rate and length. Renders the file with the
// synthesiser when it is not cached yet; throws std::runtime_error when that
// fails.
std::vector<uint16_t> load_scene(const scene_spec &scene, uint32_t chip_samples, double seconds);

}  // namespace trevanix::bench
