// The stream seen through blocks: splits, the counter, skipped samples, a
// rate without a detector, and a host that discards frames.
#include <algorithm>
#include <cmath>
#include <limits>

#include "api_expect.h"
#include "demod_model.h"

namespace trevanix::test {
namespace {

using render::modes_frame;

class stream_at_rate : public ::testing::TestWithParam<uint8_t> {};

// Replies of several kinds with a little noise, spaced irregularly.
std::vector<placed_reply> busy_scene(uint8_t s) {
  std::vector<placed_reply> replies;
  const auto frames = sample_squitters();
  uint64_t at = 50u * s;
  for (std::size_t i = 0; i < 24; ++i) {
    const float amplitude = 60.0f + 25.0f * static_cast<float>(i % 5);
    replies.push_back({frames[i % frames.size()], at, {.amplitude = amplitude}});
    at += 250u * s + 37 * (i % 7);
  }
  return replies;
}

// The repeat merge of one call, applied to deliveries made one candidate
// per call.
std::vector<delivery> merge_repeats(const std::vector<delivery> &per_candidate, uint32_t s) {
  std::vector<delivery> out;
  for (const auto &d : per_candidate) {
    if (out.empty() || d.timestamp > out.back().timestamp + s) {
      out.push_back(d);
    } else if (d.level > out.back().level) {
      out.back() = d;
    }
  }
  return out;
}

void expect_same_frames(const std::vector<delivery> &got, const std::vector<delivery> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].data, want[i].data) << "delivery " << i;
    EXPECT_EQ(got[i].address, want[i].address) << "delivery " << i;
    EXPECT_EQ(got[i].level, want[i].level) << "delivery " << i;
    EXPECT_EQ(got[i].timestamp, want[i].timestamp) << "delivery " << i;
  }
}

TEST_P(stream_at_rate, any_split_examines_the_same_positions_with_the_same_timestamps) {
  const uint8_t s = GetParam();
  const uint32_t window = 240u * s;
  const auto replies = busy_scene(s);
  const auto stream = render_stream(s, replies, 0, 3.0f, 7);

  receiver whole({.chip_samples = s});
  whole.process(stream);
  whole.flush();
  ASSERT_EQ(whole.deliveries.size(), replies.size());

  // One sample per call: every candidate is delivered on its own, and
  // merging them as one call would gives the single call's result.
  receiver single({.chip_samples = s});
  const std::vector<uint32_t> ones = {1};
  single.process_in_blocks(stream, ones);
  single.flush();
  EXPECT_GT(single.deliveries.size(), whole.deliveries.size());
  expect_same_frames(merge_repeats(single.deliveries, s), whole.deliveries);

  // Splits with short blocks, empty blocks, and blocks larger than the
  // first: the replies whose repeats are all examined in one call come
  // out identical.
  const std::vector<std::vector<uint32_t>> splits = {
      {window - 1},
      {7, 0, window + 5, 3000},
      {13, 50000},
      {window, 2 * window + 1, 333},
  };
  for (const auto &sizes : splits) {
    SCOPED_TRACE(::testing::Message() << "split starting " << sizes[0]);
    receiver rx({.chip_samples = s});
    rx.process_in_blocks(stream, sizes);
    rx.flush();
    EXPECT_EQ(rx.counter(), whole.counter());
    // Call starts; a reply at x is examined as samples x + 239 S .. x + 243 S arrive.
    std::vector<uint64_t> starts;
    for (std::size_t i = 0, at = 0; at < stream.size(); ++i) {
      starts.push_back(at);
      at += sizes[i % sizes.size()];
    }
    const auto near_a_call_start = [&](uint64_t timestamp) {
      return std::any_of(starts.begin(), starts.end(), [&](uint64_t b) {
        return b + 2u * s >= timestamp && b <= timestamp + 4u * s;
      });
    };
    std::vector<delivery> want, got;
    for (const auto &d : whole.deliveries) {
      if (!near_a_call_start(d.timestamp)) want.push_back(d);
    }
    for (const auto &d : rx.deliveries) {
      if (!near_a_call_start(d.timestamp)) got.push_back(d);
    }
    EXPECT_GE(want.size(), replies.size() / 2);
    expect_same_frames(got, want);
  }
}

TEST_P(stream_at_rate, counter_counts_samples_and_skips_carry_into_timestamps) {
  const uint8_t s = GetParam();
  const auto stream = render_stream(s, spaced_replies(s, sample_squitters()));
  const uint64_t skip = (uint64_t{1} << 32) + 5;  // crosses the low word

  receiver plain({.chip_samples = s});
  receiver skipped({.chip_samples = s});
  const std::vector<uint16_t> quiet(3000, 2048);
  for (receiver *rx : {&plain, &skipped}) {
    rx->process(quiet);
    EXPECT_EQ(rx->counter(), 3000u);
  }
  adsb_parser_advance(skipped.parser(), skip - 1);
  adsb_parser_advance(skipped.parser(), 1);
  EXPECT_EQ(skipped.counter(), 3000 + skip);
  for (receiver *rx : {&plain, &skipped}) {
    rx->process(stream);
    rx->flush();
  }
  EXPECT_EQ(skipped.counter(), plain.counter() + skip);
  ASSERT_EQ(plain.deliveries.size(), sample_squitters().size());
  ASSERT_EQ(skipped.deliveries.size(), plain.deliveries.size());
  for (std::size_t i = 0; i < plain.deliveries.size(); ++i) {
    EXPECT_EQ(skipped.deliveries[i].timestamp, plain.deliveries[i].timestamp + skip);
    EXPECT_EQ(skipped.deliveries[i].data, plain.deliveries[i].data);
    EXPECT_EQ(skipped.deliveries[i].level, plain.deliveries[i].level);
  }
}

TEST_P(stream_at_rate, skipped_samples_shift_every_position_examined_after_them) {
  // An advance joins the next block to the last one directly: a reply cut
  // by it is still decoded, stamped from the advanced counter.
  const uint8_t s = GetParam();
  const auto replies = busy_scene(s);
  const auto stream = render_stream(s, replies, 0, 2.0f, 5);
  const uint64_t skip = 1000003;
  for (const uint64_t cut : {replies[3].first_pulse + 100u * s, replies[7].first_pulse + 240u * s + s / 2 + 1,  // among its repeats
                             replies[9].first_pulse + 241u * s}) {
    SCOPED_TRACE(::testing::Message() << "cut at " << cut);
    receiver plain({.chip_samples = s});
    receiver skipped({.chip_samples = s});
    for (receiver *rx : {&plain, &skipped}) {
      rx->process(std::span(stream).first(static_cast<std::size_t>(cut)));
      if (rx == &skipped) adsb_parser_advance(rx->parser(), skip);
      rx->process(std::span(stream).subspan(static_cast<std::size_t>(cut)));
      rx->flush();
    }
    ASSERT_EQ(skipped.deliveries.size(), plain.deliveries.size());
    for (std::size_t i = 0; i < plain.deliveries.size(); ++i) {
      delivery want = plain.deliveries[i];
      if (want.timestamp > cut) want.timestamp += skip;  // examined once the cut had passed
      EXPECT_EQ(skipped.deliveries[i].timestamp, want.timestamp) << i;
      EXPECT_EQ(skipped.deliveries[i].data, want.data) << i;
      EXPECT_EQ(skipped.deliveries[i].level, want.level) << i;
    }
  }
}

TEST_P(stream_at_rate, counter_read_in_the_callback_includes_the_block) {
  const uint8_t s = GetParam();
  const auto stream = render_stream(s, spaced_replies(s, sample_squitters()));
  receiver rx({.chip_samples = s});
  std::size_t seen = 0;
  uint64_t before = 0;
  for (std::size_t at = 0; at < stream.size(); at += 5000) {
    const std::size_t n = std::min<std::size_t>(5000, stream.size() - at);
    before = rx.counter();
    rx.process(std::span(stream).subspan(at, n));
    for (; seen < rx.deliveries.size(); ++seen) {
      EXPECT_EQ(rx.deliveries[seen].counter_in_callback, before + n);
      EXPECT_LT(rx.deliveries[seen].timestamp, before + n);
    }
  }
  EXPECT_GT(seen, 0u);
}

TEST_P(stream_at_rate, null_callback_still_tracks) {
  const uint8_t s = GetParam();
  receiver rx({.chip_samples = s, .with_callback = false});
  rx.process(render_stream(s, spaced_replies(s, sample_squitters())));
  rx.flush();
  EXPECT_TRUE(rx.deliveries.empty());
  EXPECT_EQ(rx.tracked(), 5u);  // distinct addresses among the samples
}

TEST_P(stream_at_rate, words_above_twelve_bits_are_taken_as_they_are) {
  // A reply around a raised zero level with pulses far beyond 12 bits: the
  // filter removes the constant, and the reply arrives at full level.
  const uint8_t s = GetParam();
  const modes_frame frame = sample_squitters()[0];
  std::vector<float> signal(820u * s, 0.0f);
  render::add_modes(signal, 300u * s, frame, s, {.amplitude = 20000.0f});
  std::vector<uint16_t> words(signal.size());
  for (std::size_t i = 0; i < signal.size(); ++i) {
    words[i] = static_cast<uint16_t>(std::lround(32768.0f + signal[i]));
  }
  receiver rx({.chip_samples = s});
  rx.process(words);
  rx.flush();
  ASSERT_EQ(rx.deliveries.size(), 1u);
  EXPECT_EQ(frame_of(rx.deliveries[0]), frame);
  EXPECT_EQ(rx.deliveries[0].level, 65535u);
}

TEST(stream_wide_words, preamble_test_does_not_wrap_in_32_bits) {
  // A frame on top of a strong continuous carrier, in words far above 12
  // bits: the quiet chips are full, so at 1/1000 no position truly passes,
  // but the quiet sum times 1000 passes 2^32 and, wrapped, would let one
  // through. The amplitudes were searched for that with the model.
  struct row {
    uint8_t s;
    float carrier;
  };
  const modes_frame frame = render::extended_squitter(0x4840D6, 0x202CC371C32CE0ull);
  for (const row r : {row{6, 23239.0f}, row{10, 10901.0f}, row{12, 8665.0f}}) {
    SCOPED_TRACE(::testing::Message() << "S " << int{r.s});
    const uint32_t s = r.s;
    std::vector<float> signal(700u * s, 0.0f);
    render::add_pulse(signal, 0, static_cast<uint32_t>(signal.size()), {.amplitude = r.carrier});
    render::add_modes(signal, 200u * s, frame, s, {.amplitude = 4000.0f});
    std::vector<uint16_t> words(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
      words[i] = static_cast<uint16_t>(std::lround(32768.0f + signal[i]));
    }
    const auto m = render::model::magnitudes(words, s);
    bool wrapped_pass = false;
    for (std::size_t t = 198u * s; t < 204u * s; ++t) {
      uint32_t p = std::min({m[t], m[t + 2 * s], m[t + 7 * s], m[t + 9 * s]});
      uint32_t q = 0;
      for (std::size_t k : {1u, 3u, 4u, 5u, 6u, 8u, 10u, 11u, 12u, 13u, 14u, 15u}) q += m[t + k * s];
      const bool wraps = p * 1u > q * 1000u;
      wrapped_pass = wrapped_pass || (wraps && render::model::slice(m, t, s) == frame.bytes);
    }
    ASSERT_TRUE(wrapped_pass);

    for (const float threshold : {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
      receiver rx({.chip_samples = r.s, .preamble_threshold = threshold});
      rx.process(words);
      rx.flush();
      const bool widest = std::isnan(threshold);
      ASSERT_EQ(rx.deliveries.size(), widest ? 1u : 0u) << threshold;
      if (widest) {
        EXPECT_EQ(frame_of(rx.deliveries[0]), frame);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(rates, stream_at_rate, ::testing::ValuesIn(detector_rates), rate_name);

TEST(stream_without_detector, rate_eight_never_calls_back_and_keeps_its_counter) {
  const uint8_t s = 8;
  receiver rx({.chip_samples = s});
  ASSERT_NE(rx.parser(), nullptr);
  rx.process(render_stream(s, spaced_replies(s, sample_squitters())));
  rx.flush();
  EXPECT_TRUE(rx.deliveries.empty());
  EXPECT_EQ(rx.counter(), 0u);
  EXPECT_EQ(rx.tracked(), 0u);
  adsb_parser_advance(rx.parser(), 77);
  EXPECT_EQ(rx.counter(), 77u);
}

}  // namespace
}  // namespace trevanix::test
