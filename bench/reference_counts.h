// What a scene asks of the pipeline, counted outside the timed runs: the
// positions that pass the preamble test (each one is decoded) and the frames
// the host receives.
#pragma once

#include <cstdint>
#include <vector>

namespace trevanix::bench {

struct parser_settings {
  uint32_t chip_samples;
  float threshold;
};

struct scene_counts {
  uint64_t candidates;
  uint64_t frames;
};

// Conditions the whole scene as one stream and applies the preamble test at
// every position the block driver examines; frames come from one run through
// the public interface in blocks of block_samples.
scene_counts count_scene(const std::vector<uint16_t> &samples, const parser_settings &settings,
                         uint32_t block_samples);

}  // namespace trevanix::bench
