// Shared by the reliability tests: rendered streams of replies, and a
// parser whose deliveries are recorded.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "recording.h"
#include "trevanix.h"
#include "trevanix_render.h"

namespace trevanix::reliability {

using test::delivery;

// A parser delivering into `out`.
inline adsb_parser *recording_parser(uint8_t s, std::vector<delivery> &out, uint8_t correction = 2,
                                     uint8_t confirm = 0, uint32_t timeout_s = 60) {
  return adsb_parser_create(s, timeout_s, correction, 3.0f, confirm, 0, test::record_delivery, &out);
}

// A mix of replies: DF 17 from several aircraft, DF 11, the address/parity
// formats of those aircraft, and one DF 17 with a wrong bit (repaired at
// correction level 1 or more).
inline std::vector<render::modes_frame> mixed_frames() {
  std::vector<render::modes_frame> frames;
  const uint32_t addresses[] = {0x4CA2D7, 0x3C6589, 0xA0B1C2};
  for (uint32_t a : addresses) frames.push_back(render::extended_squitter(a, 0x58B9838D5E0B2Aull ^ a));
  for (uint32_t a : addresses) frames.push_back(render::all_call_reply(a));
  frames.push_back(render::address_parity_frame(4, addresses[0], 0x0123456));
  frames.push_back(render::address_parity_frame(20, addresses[1], 0x0ABCDEF, 0x20123456789ABCull));
  auto damaged = render::extended_squitter(addresses[2], 0x99109B9A080430ull);
  render::flip_bit(damaged, 60);
  frames.push_back(damaged);
  return frames;
}

// The frames rendered one after another, `spacing` samples apart (first at
// 100 * S), with light noise, followed by 240 * S quiet samples so that
// every reply is examined.
inline std::vector<uint16_t> stream_of(uint32_t s, const std::vector<render::modes_frame> &frames,
                                       uint64_t spacing, uint64_t seed = 1) {
  const uint64_t first = 100 * s;
  std::vector<float> signal(static_cast<std::size_t>(first + spacing * frames.size() + 480 * s), 0.0f);
  render::pulse_shape shape;
  shape.amplitude = 300.0f;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    render::add_modes(signal, first + spacing * i, frames[i], s, shape);
  }
  render::add_noise(signal, 6.0f, seed);
  return render::to_samples(signal);
}

// Feeds the stream in blocks of the given sizes, cycled.
inline void process_in(adsb_parser *p, std::span<const uint16_t> samples,
                       std::span<const uint32_t> sizes) {
  std::size_t done = 0;
  for (std::size_t k = 0; done < samples.size(); ++k) {
    const std::size_t n = std::min<std::size_t>(sizes[k % sizes.size()], samples.size() - done);
    adsb_parser_process(p, samples.data() + done, static_cast<uint32_t>(n));
    done += n;
  }
}

}  // namespace trevanix::reliability
