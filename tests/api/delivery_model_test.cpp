// Whole streams against the documented delivery rule: scoring with its
// repeat window, confirmation and the merge of queued repeats, over random
// block splits and advances of the counter, forward and back.
#include <random>

#include "api_expect.h"

namespace trevanix::test {
namespace {

using render::modes_frame;

class delivery_model_at_rate : public ::testing::TestWithParam<uint8_t> {};

// Replies from three aircraft (distinct buckets) in the formats the model
// follows exactly, spaced so that their windows never overlap.
std::vector<placed_reply> random_replies(uint32_t s, std::mt19937_64 &rng) {
  const uint32_t addresses[] = {0x4840D6, 0x40621D, 0xA05F21};
  std::vector<placed_reply> replies;
  uint64_t at = 100 * s;
  const auto count = 10 + rng() % 12;
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t a = addresses[rng() % 3];
    modes_frame f;
    switch (rng() % 4) {
      case 0: f = render::all_call_reply(a, 5, 0); break;
      case 1: f = render::address_parity_frame(4, a, static_cast<uint32_t>(rng() & 0x7FFFFFF)); break;
      case 2: f = render::address_parity_frame(20, a, 0x0001234, rng() & 0xFFFFFFFFFFFFFFull); break;
      default: f = render::extended_squitter(a, rng() & 0xFFFFFFFFFFFFFFull); break;
    }
    render::pulse_shape shape;
    shape.amplitude = 40.0f + static_cast<float>(rng() % 360);
    replies.push_back({f, at, shape});
    at += 260 * s + rng() % (600 * s);
  }
  return replies;
}

// Block sizes from 240 * S up to the first (the largest), and advances:
// mostly none, some forward, some back by up to a few replies' spacing, so
// that a call's replies may be stamped before the last scored one.
std::vector<render::modelled_call> random_calls(uint32_t s, uint64_t at_least, std::mt19937_64 &rng) {
  const uint32_t largest = 240 * s + static_cast<uint32_t>(rng() % (4000 * s));
  std::vector<render::modelled_call> calls;
  uint64_t total = 0;
  while (total < at_least) {
    render::modelled_call c;
    c.samples = calls.empty() ? largest : 240 * s + static_cast<uint32_t>(rng() % (largest - 240 * s + 1));
    if (!calls.empty()) {
      const auto kind = rng() % 8;
      if (kind == 0) c.advance_before = rng() % 5000;
      if (kind >= 5) c.advance_before = 0 - (1 + rng() % (3000 * s));
    }
    total += c.samples;
    calls.push_back(c);
  }
  return calls;
}

TEST_P(delivery_model_at_rate, random_streams_deliver_as_the_documented_rule) {
  const uint8_t s = GetParam();
  const uint8_t confirm_levels[] = {0, 1, 2, 4};
  std::mt19937_64 rng(1000 + s);
  for (int c = 0; c < 48; ++c) {
    const uint8_t confirm = confirm_levels[c % 4];
    SCOPED_TRACE(::testing::Message() << "case " << c << ", confirm level " << int{confirm});
    const std::vector<placed_reply> replies = random_replies(s, rng);
    const std::size_t needed = render_stream(s, replies).size() + 240 * s;
    const std::vector<render::modelled_call> calls = random_calls(s, needed, rng);
    std::size_t total = 0;
    for (const auto &call : calls) total += call.samples;
    const std::vector<uint16_t> stream = render_stream(s, replies, total);

    receiver rx({.chip_samples = s, .confirm_level = confirm});
    std::size_t offset = 0;
    for (const auto &call : calls) {
      adsb_parser_advance(rx.parser(), call.advance_before);
      rx.process(std::span(stream).subspan(offset, call.samples));
      offset += call.samples;
    }
    const std::vector<modes_frame> frames = frames_of(replies);
    const auto model = render::model_stream_deliveries(
        stream, {.chip_samples = s, .ratio_num = default_ratio_num(s), .confirm_level = confirm}, frames, calls);
    ASSERT_EQ(rx.deliveries.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "delivery " << i);
      EXPECT_EQ(render::to_hex(frame_of(rx.deliveries[i])), render::to_hex(frames[model[i].frame]));
      EXPECT_EQ(rx.deliveries[i].address, model[i].address);
      EXPECT_EQ(rx.deliveries[i].timestamp, model[i].timestamp);
      EXPECT_EQ(rx.deliveries[i].level, model[i].level);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(rates, delivery_model_at_rate, ::testing::ValuesIn(detector_rates), rate_name);

}  // namespace
}  // namespace trevanix::test
