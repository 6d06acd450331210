// Test fixture: a parser fed through the public interface, recording every
// frame it delivers, and streams of rendered replies to feed it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "recording.h"
#include "trevanix.h"
#include "trevanix_render.h"

namespace trevanix::test {

struct parser_config {
  uint8_t chip_samples = 6;
  uint32_t timeout_s = 60;
  uint8_t correction_level = 0;
  float preamble_threshold = 3.0f;
  uint8_t confirm_level = 0;
  uint8_t accept_weak = 0;
  bool with_callback = true;  // false: create with a NULL callback
};

// The preamble fraction's numerator for threshold 3.0 (denominator 1):
// 6 at S = 6 (target 6), 5 at S = 10 and 12 (target 5).
uint32_t default_ratio_num(uint32_t chip_samples);

// Owns a parser and records what it delivers.
class receiver {
 public:
  explicit receiver(const parser_config &config);
  ~receiver();
  receiver(const receiver &) = delete;
  receiver &operator=(const receiver &) = delete;

  adsb_parser *parser() const { return parser_; }
  uint32_t chip_samples() const { return chip_samples_; }
  uint64_t counter() const { return adsb_parser_get_timestamp(parser_); }
  uint32_t tracked() const { return adsb_parser_get_tracked_count(parser_); }

  // One adsb_parser_process call.
  void process(std::span<const uint16_t> samples);
  // The stream in consecutive calls of the given sizes, repeated in turn
  // until the stream is used up (the last block may be shorter).
  void process_in_blocks(std::span<const uint16_t> samples, std::span<const uint32_t> sizes);
  // `count` samples of mid-scale in blocks of at most `block` samples.
  void process_silence(uint64_t count, uint32_t block);
  // 240 * S samples of mid-scale, so that the stream's tail is examined.
  void flush();

  std::vector<delivery> deliveries;

 private:
  static void TREVANIX_CALL on_frame(const uint8_t *data, uint8_t length, uint32_t address,
                                     uint16_t level, uint64_t timestamp, void *user_data);
  adsb_parser *parser_ = nullptr;
  uint32_t chip_samples_ = 0;
};

// A reply to render: the frame, the stream index of its first preamble
// pulse and its pulse shape.
struct placed_reply {
  render::modes_frame frame;
  uint64_t first_pulse = 0;
  render::pulse_shape shape = {};
};

// Replies every `spacing` samples (0: 300 * S), the first at 100 * S.
std::vector<placed_reply> spaced_replies(uint32_t chip_samples, const std::vector<render::modes_frame> &frames,
                                         const render::pulse_shape &shape = {}, uint64_t spacing = 0);

// The replies rendered into one stream of receiver samples, followed by at
// least 240 * S quiet samples after the last reply's 240 * S-sample window
// (`length` 0: just long enough), with gaussian noise of `noise_rms`.
std::vector<uint16_t> render_stream(uint32_t chip_samples, const std::vector<placed_reply> &replies,
                                    std::size_t length = 0, float noise_rms = 0.0f, uint64_t seed = 1);

// The frames of the replies, in order.
std::vector<render::modes_frame> frames_of(const std::vector<placed_reply> &replies);

// The delivered bytes as a frame, for comparing with a rendered one.
render::modes_frame frame_of(const delivery &d);

}  // namespace trevanix::test
