#include "reference_counts.h"

#include <cstring>

#include "api/parser.h"
#include "frontend/condition.h"
#include "frontend/detect.h"
#include "parser_run.h"

namespace trevanix::bench {
namespace {

// Conditions the stream piece by piece behind the previous piece's last
// 240 * S magnitudes and tests every position whose window is complete: the
// positions 0 .. total - 240 * S - 1 that the block driver examines.
template <uint32_t S>
uint64_t passing_positions(adsb_parser &p, const std::vector<uint16_t> &samples) {
  constexpr uint32_t window = 240 * S;
  constexpr uint32_t piece = 1u << 20;
  std::vector<uint32_t> m(window + piece, 0);
  uint64_t n = 0;
  std::size_t done = 0;
  bool first = true;
  while (done < samples.size()) {
    const auto len = static_cast<uint32_t>(samples.size() - done < piece ? samples.size() - done : piece);
    condition_samples(p.conditioner, samples.data() + done, len, m.data() + window);
    // Before the first piece there is no earlier stream to test.
    const uint32_t from = first ? window : 0;
    for (uint32_t t = from; t < len; ++t) {
      n += preamble_passes<S>(m.data() + t, p.detector.ratio_num, p.detector.ratio_den) ? 1u : 0u;
    }
    std::memmove(m.data(), m.data() + len, window * sizeof(uint32_t));
    done += len;
    first = false;
  }
  return n;
}

}  // namespace

scene_counts count_scene(const std::vector<uint16_t> &samples, const parser_settings &settings,
                         uint32_t block_samples) {
  scene_counts counts{0, 0};
  {
    parser_ptr p = make_parser(settings, nullptr);
    switch (settings.chip_samples) {
      case 6: counts.candidates = passing_positions<6>(*p, samples); break;
      case 10: counts.candidates = passing_positions<10>(*p, samples); break;
      case 12: counts.candidates = passing_positions<12>(*p, samples); break;
      default: break;
    }
  }
  uint64_t frames = 0;
  parser_ptr p = make_parser(settings, &frames);
  run_blocks(*p, samples, block_samples);
  counts.frames = frames;
  return counts;
}

}  // namespace trevanix::bench
