#include "decode/rate_check.h"

#include <cstdio>

#include "decode/loop_log.h"
#include "decode/pulse_test.h"
#include "trevanix.h"

namespace trevanix::tool {

namespace {

void TREVANIX_CALL count_frame(const uint8_t *, uint8_t, uint32_t, uint16_t, uint64_t, void *user_data) {
  ++*static_cast<uint64_t *>(user_data);
}

// Frames the other rate must yield to be named: a real stream gives dozens
// in a second, noise almost never one.
constexpr uint64_t min_other_frames = 3;

// Names the likely rate from the other decoders' frames; failing that, and
// only over enough signal to judge (`judge_pulses`), says a rate may be wrong
// when pulses are common.
void verdict(rate_check &c, bool judge_pulses) {
  const double seconds = static_cast<double>(c.samples) / (2e6 * c.chip_samples);
  const unsigned rate = 2 * c.chip_samples;
  const int best = c.other_frames[0] >= c.other_frames[1] ? 0 : 1;
  if (c.other_frames[best] >= min_other_frames) {
    const unsigned other_rate = 2 * c.other_chip_samples[best];
    log_format("trevanix decode: warning: no frame confirmed in %.1f s of signal at %u MS/s, but %llu decode "
               "as %u MS/s: the rate is probably wrong (try --rate %u)",
               seconds, rate, static_cast<unsigned long long>(c.other_frames[best]), other_rate, other_rate);
    c.warned = true;
  } else if (judge_pulses && c.blocks > 0 && c.pulsed_blocks * 4 >= c.blocks) {
    log_format("trevanix decode: warning: %.1f s of signal carries pulses well above the noise floor but no "
               "frame was confirmed at %u MS/s: the rate may be wrong (--rate 12, 20 or 24)",
               seconds, rate);
    c.warned = true;
  }
  rate_check_stop(c);
}

}  // namespace

void rate_check_start(rate_check &c, const decode_options &o) {
  c = rate_check{};
  c.chip_samples = o.chip_samples;
  int k = 0;
  for (unsigned s : {6u, 10u, 12u}) {
    if (s == o.chip_samples) continue;
    c.other_chip_samples[k] = s;
    // Stricter than the main decoder: no repair, a full confirmation and a
    // moderate preamble test, so that noise alone does not name a rate.
    const float threshold = o.threshold < 5.0f ? o.threshold : 5.0f;
    const uint8_t confirm = o.confirm > 2 ? o.confirm : 2;
    c.other[k] = adsb_parser_create(static_cast<uint8_t>(s), o.timeout_s, 0, threshold, confirm, 0, count_frame,
                                    &c.other_frames[k]);
    ++k;
  }
  c.active = true;
}

void rate_check_block(rate_check &c, const uint16_t *samples, uint32_t count, uint64_t main_frames) {
  if (!c.active) return;
  if (main_frames > 0) {
    rate_check_stop(c);
    return;
  }
  for (auto *p : c.other) adsb_parser_process(p, samples, count);
  ++c.blocks;
  if (block_has_pulses(samples, count)) ++c.pulsed_blocks;
  c.samples += count;
  if (c.samples >= 2 * 2000000ull * c.chip_samples) verdict(c, true);
}

void rate_check_finish(rate_check &c, uint64_t main_frames) {
  if (!c.active) return;
  // However short the input: frames at another rate are evidence enough.
  // The pulse rule needs a quarter of a second, since a short stretch of
  // real traffic may hold pulses but no address confirmed yet.
  if (main_frames == 0 && c.samples > 0) verdict(c, c.samples >= 500000ull * c.chip_samples);
  rate_check_stop(c);
}

void rate_check_stop(rate_check &c) {
  for (auto *&p : c.other) {
    adsb_parser_delete(p);
    p = nullptr;
  }
  c.active = false;
}

}  // namespace trevanix::tool
