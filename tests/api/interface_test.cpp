// The interface's own promises: NULL handles, refused rates, empty blocks
// and the threshold fallbacks.
#include <cmath>
#include <latch>
#include <limits>
#include <thread>

#include "api_expect.h"

namespace trevanix::test {
namespace {

// The process, advance and delete calls return nothing to check, so for them the test is that the
// program survives. The two getters must answer 0.
TEST(interface, every_export_accepts_a_null_parser) {
  const uint16_t samples[4] = {2048, 4095, 0, 2048};
  adsb_parser_process(nullptr, samples, 4);
  adsb_parser_process(nullptr, nullptr, 0);
  adsb_parser_advance(nullptr, 12345);
  EXPECT_EQ(adsb_parser_get_timestamp(nullptr), 0u);
  EXPECT_EQ(adsb_parser_get_tracked_count(nullptr), 0u);
  adsb_parser_delete(nullptr);
}

TEST(interface, zero_chip_samples_is_refused_and_other_rates_start_at_zero) {
  EXPECT_EQ(adsb_parser_create(0, 60, 2, 3.0f, 1, 1, nullptr, nullptr), nullptr);
  // Creation succeeds even for a rate that has no detector, such as 8, and for 255, the largest
  // value the parameter can hold.
  for (const unsigned rate : {1u, 6u, 8u, 10u, 12u, 255u}) {
    const auto s = static_cast<uint8_t>(rate);
    adsb_parser *p = adsb_parser_create(s, 60, 2, 3.0f, 1, 1, nullptr, nullptr);
    ASSERT_NE(p, nullptr) << int{s};
    EXPECT_EQ(adsb_parser_get_timestamp(p), 0u);
    EXPECT_EQ(adsb_parser_get_tracked_count(p), 0u);
    adsb_parser_delete(p);
  }
}

class interface_at_rate : public ::testing::TestWithParam<uint8_t> {};

TEST_P(interface_at_rate, empty_blocks_change_nothing) {
  const uint8_t s = GetParam();
  const auto stream = render_stream(s, spaced_replies(s, sample_squitters()));
  receiver rx({.chip_samples = s});
  const std::size_t half = stream.size() / 2;
  rx.process(std::span(stream).first(half));
  const uint64_t counter = rx.counter();
  const std::size_t delivered = rx.deliveries.size();
  // Both forms of an empty block are tried in mid-stream, when the parser holds state from the
  // first half: no pointer at all, and a valid pointer with a count of zero.
  adsb_parser_process(rx.parser(), nullptr, 0);
  adsb_parser_process(rx.parser(), stream.data(), 0);
  EXPECT_EQ(rx.counter(), counter);
  EXPECT_EQ(rx.deliveries.size(), delivered);
  rx.process(std::span(stream).subspan(half));
  rx.flush();

  // The reference is split at the same place on purpose. Repeats are merged within one call, so a
  // single call over the whole stream could deliver differently for a reply near the split.
  receiver whole({.chip_samples = s});
  whole.process(std::span(stream).first(half));
  whole.process(std::span(stream).subspan(half));
  whole.flush();
  EXPECT_EQ(rx.deliveries, whole.deliveries);
}

// Deliveries for a scene of strong replies with sloped edges, where the
// fraction decides which repeats pass.
std::vector<delivery> deliveries_with_threshold(uint8_t s, float threshold) {
  const auto stream = render_stream(s, spaced_replies(s, sample_squitters(), {.amplitude = 1500.0f, .rise_samples = s / 2u, .fall_samples = s / 2u}), 0, 2.0f, 3);
  receiver rx({.chip_samples = s, .preamble_threshold = threshold});
  rx.process(stream);
  rx.flush();
  return rx.deliveries;
}

TEST_P(interface_at_rate, thresholds_without_a_fraction_fall_back_to_the_last_one_examined) {
  const uint8_t s = GetParam();
  const float offset = s == 6 ? 3.0f : 2.0f;  // the search aims at threshold + offset
  const float inf = std::numeric_limits<float>::infinity();
  // The offset is taken off first so that the sum the search aims at is the same at each rate:
  // with s = 6 the threshold is 997 and the sum 1000.
  const auto widest = deliveries_with_threshold(s, 1000.0f - offset);     // 1000/1
  const auto narrowest = deliveries_with_threshold(s, -1001.0f - offset);  // 1/1000
  ASSERT_FALSE(widest.empty());
  // If both ends gave the same deliveries, the checks below could not tell which fraction a
  // threshold without one fell back to.
  EXPECT_NE(widest, narrowest);
  EXPECT_EQ(deliveries_with_threshold(s, std::numeric_limits<float>::quiet_NaN()), widest);
  EXPECT_EQ(deliveries_with_threshold(s, inf), widest);
  EXPECT_EQ(deliveries_with_threshold(s, -inf), narrowest);
}

TEST(interface_threads, parsers_created_and_run_at_once_on_threads_agree_with_one_alone) {
  // The first creations of the process race to build the shared tables.
  const uint8_t s = 10;
  std::vector<render::modes_frame> frames;
  // bit % 4 picks squitters 3, 0 and 2, and the pair below takes 1, so the four damaged frames
  // come from four different samples.
  for (unsigned bit : {3u, 40u, 90u}) {  // one repair each
    render::modes_frame f = sample_squitters()[bit % 4];
    render::flip_bit(f, bit);
    frames.push_back(f);
  }
  render::modes_frame pair = sample_squitters()[1];  // two repairs
  render::flip_bit(pair, 20);
  render::flip_bit(pair, 60);
  frames.push_back(pair);
  const auto stream = render_stream(s, spaced_replies(s, frames));

  constexpr int threads = 8;
  std::vector<std::vector<delivery>> got(threads);
  std::latch start(threads);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      // The receiver is built after the latch, not before it, so that the creations overlap as
      // well as the processing.
      start.arrive_and_wait();
      receiver rx({.chip_samples = s, .correction_level = static_cast<uint8_t>(i % 3), .accept_weak = 1});
      rx.process(stream);
      rx.flush();
      // Each thread writes only its own element of a vector sized beforehand, so no lock is
      // needed, and the results are read after the joins.
      got[static_cast<std::size_t>(i)] = rx.deliveries;
    });
  }
  for (auto &t : pool) t.join();
  for (int i = 0; i < threads; ++i) {
    receiver alone({.chip_samples = s, .correction_level = static_cast<uint8_t>(i % 3), .accept_weak = 1});
    alone.process(stream);
    alone.flush();
    EXPECT_EQ(got[static_cast<std::size_t>(i)], alone.deliveries) << "thread " << i;
    // The counts follow the correction level, i % 3: level 0 repairs nothing, level 1 recovers the
    // three frames with one flipped bit, and level 2 adds the frame with two.
    EXPECT_EQ(alone.deliveries.size(), std::vector<std::size_t>({0, 3, 4})[static_cast<std::size_t>(i % 3)]);
  }
}

INSTANTIATE_TEST_SUITE_P(rates, interface_at_rate, ::testing::ValuesIn(detector_rates), rate_name);

}  // namespace
}  // namespace trevanix::test
