// Clean and noisy replies at each rate, as the host receives them.
#include "api_expect.h"

namespace trevanix::test {
namespace {

using render::modes_frame;

// Runs rendered Mode S replies through a receiver once for each entry of detector_rates and
// compares the deliveries with what the render model, or the placement of the replies, calls for.
// The parameter s is the number of samples in a chip, so positions and gaps are given in terms of
// s. Each scene is rendered, processed and flushed before its deliveries are compared.
class replies_at_rate : public ::testing::TestWithParam<uint8_t> {};

TEST_P(replies_at_rate, clean_replies_arrive_whole_at_the_modelled_time_and_level) {
  const uint8_t s = GetParam();
  // Odd and even first pulses meet the carrier at different phases.
  auto replies = spaced_replies(s, sample_squitters(), {}, 300u * s + 1);
  const auto stream = render_stream(s, replies);
  receiver rx({.chip_samples = s});
  rx.process(stream);
  rx.flush();

  // The model works from the same samples, so it could miss the same reply as the receiver. The
  // checks after this one go back to what was placed: the count, the length and the time derived
  // from the first pulse.
  expect_as_modelled(rx.deliveries,
                     render::model_deliveries(stream, s, frames_of(replies), default_ratio_num(s)),
                     frames_of(replies));
  ASSERT_EQ(rx.deliveries.size(), replies.size());
  for (std::size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(rx.deliveries[i].length, replies[i].frame.length);
    EXPECT_EQ(rx.deliveries[i].timestamp, render::expected_timestamp(replies[i].first_pulse, s));
  }
}

TEST_P(replies_at_rate, noisy_random_scenes_match_the_model_exactly) {
  // Random squitters at random strengths, places and noise: with no repair
  // and every address confirmed, each delivery is the strongest clean
  // slicing of its reply, which the model finds independently.
  const uint8_t s = GetParam();
  uint64_t state = 0x5EED0000u + s;
  // A linear congruential generator modulo 2^64 that drops its low 33 bits, the ones with the
  // shortest periods. Each call moves the shared state on, so adding or reordering a draw changes
  // the scenes that follow.
  const auto next = [&state](uint64_t range) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % range;
  };
  for (int scene = 0; scene < 4; ++scene) {
    std::vector<placed_reply> replies;
    uint64_t at = 20u * s;
    for (int i = 0; i < 30; ++i) {
      // next(0xEFFFFF) is at most 0xEFFFFE, so addresses run from 0x100000 to 0xFFFFFE: they fit
      // in 24 bits and are neither zero nor all ones.
      const auto address = static_cast<uint32_t>(0x100000 + next(0xEFFFFF));
      const modes_frame f = next(4) == 0 ? render::all_call_reply(address, 5, 0)
                                         : render::extended_squitter(address, next(uint64_t{1} << 56));
      const render::pulse_shape shape{.amplitude = 30.0f + static_cast<float>(next(400)),
                                      .carrier_phase = 0.1 * static_cast<double>(next(63))};
      replies.push_back({f, at, shape});
      // A long reply takes 240 chips: 16 of preamble and 2 for each of its 112 bits. Even the
      // smallest step, 240 * s, starts the next reply just where the last one ends, so no two
      // overlap.
      at += 240u * s + next(200u * s);
    }
    const auto stream = render_stream(s, replies, 0, static_cast<float>(1 + next(6)), state);
    receiver rx({.chip_samples = s});
    rx.process(stream);
    rx.flush();
    SCOPED_TRACE(::testing::Message() << "scene " << scene);
    const auto model = render::model_deliveries(stream, s, frames_of(replies), default_ratio_num(s));
    // Some replies may be lost in the noise, but the model must find at least 27 of the 30.
    // Otherwise an empty model and a silent receiver would agree.
    EXPECT_GE(model.size(), replies.size() * 9 / 10);
    expect_as_modelled(rx.deliveries, model, frames_of(replies));
  }
}

TEST_P(replies_at_rate, level_follows_the_amplitude_and_saturates) {
  const uint8_t s = GetParam();
  const modes_frame frame = sample_squitters()[0];
  const auto level_at = [&](float amplitude) -> uint32_t {
    const auto stream = render_stream(s, spaced_replies(s, {frame}, {.amplitude = amplitude}));
    receiver rx({.chip_samples = s});
    rx.process(stream);
    rx.flush();
    return rx.deliveries.size() == 1 ? rx.deliveries[0].level : 0;
  };
  const uint32_t base = level_at(40.0f);
  // A base of 0, which level_at returns for a lost or repeated reply, would let the ratio checks
  // pass on levels of 0.
  ASSERT_GT(base, 1000u);
  // Contrast is linear in the amplitude; the level truncates twice.
  EXPECT_NEAR(static_cast<double>(level_at(80.0f)), 2.0 * base, 2.0);
  // The tolerance grows with the factor because the error in base is multiplied too: a base that
  // lost 1 to truncation puts the expected value 4 too low here, and 2 too low at twice the
  // amplitude.
  EXPECT_NEAR(static_cast<double>(level_at(160.0f)), 4.0 * base, 4.0);
  EXPECT_EQ(level_at(1500.0f), 65535u);
}

TEST_P(replies_at_rate, noisy_replies_arrive_once_near_their_clean_time_and_level) {
  const uint8_t s = GetParam();
  const render::pulse_shape shape{.amplitude = 150.0f};
  const auto replies = spaced_replies(s, sample_squitters(), shape, 300u * s + 3);
  const auto stream = render_stream(s, replies, 0, 6.0f, 42);
  receiver rx({.chip_samples = s});
  rx.process(stream);
  rx.flush();

  ASSERT_EQ(rx.deliveries.size(), replies.size());
  for (std::size_t i = 0; i < replies.size(); ++i) {
    // The reference has no noise but the same first pulse, so it meets the sampling grid in the
    // same place. Noise may move the time by 2 samples and the level by a tenth, while the frame
    // must match exactly.
    const auto clean = render::model_isolated_delivery(replies[i].frame, replies[i].first_pulse, s, shape,
                                                       default_ratio_num(s));
    EXPECT_EQ(frame_of(rx.deliveries[i]), replies[i].frame);
    EXPECT_NEAR(static_cast<double>(rx.deliveries[i].timestamp), static_cast<double>(clean.timestamp), 2.0);
    EXPECT_NEAR(rx.deliveries[i].level, clean.level, 0.1 * clean.level);
  }
}

TEST_P(replies_at_rate, all_call_with_interrogator_code_needs_weak_acceptance_or_a_known_address) {
  const uint8_t s = GetParam();
  struct row {
    uint32_t code;
    uint8_t accept_weak;
    bool squitter_first;  // a DF 17 confirms the address before the reply
    bool delivered;
  };
  // The codes sit at edges: 15 and 16 on either side of the fifth bit, 79 and 80 on either side of
  // the limit. At 80 neither weak acceptance nor a known address lets the reply through.
  for (const row r : {row{1, 0, false, false}, row{1, 1, false, true}, row{15, 1, false, true},
                      row{16, 1, false, true}, row{79, 1, false, true}, row{79, 0, true, true},
                      row{80, 1, false, false}, row{80, 0, true, false}}) {
    SCOPED_TRACE(::testing::Message() << "code " << r.code << " weak " << int{r.accept_weak}
                                      << (r.squitter_first ? " known" : ""));
    const uint32_t address = 0x3C6589;
    const modes_frame reply = render::all_call_reply(address, 5, r.code);
    std::vector<modes_frame> frames{reply};
    if (r.squitter_first) frames.insert(frames.begin(), render::extended_squitter(address, 0x123456789ABCDull));
    const auto stream = render_stream(s, spaced_replies(s, frames));
    receiver rx({.chip_samples = s, .accept_weak = r.accept_weak});
    rx.process(stream);
    rx.flush();
    // The reply is placed last, so it can only be the last delivery. In the row with code 80 after
    // a squitter, the last delivery is the squitter and compares unequal.
    const bool got_reply = !rx.deliveries.empty() && frame_of(rx.deliveries.back()) == reply;
    EXPECT_EQ(got_reply, r.delivered);
    if (got_reply) {
      EXPECT_EQ(rx.deliveries.back().address, address);
    }
  }
}

// These formats carry the address only combined with the parity, so a wrong bit looks like another
// address. Two deliveries from three frames show that the first copy of the reply was held back.
TEST_P(replies_at_rate, address_parity_formats_are_delivered_only_for_a_confirmed_address) {
  const uint8_t s = GetParam();
  const uint32_t address = 0x06A0F3;
  for (const unsigned df : {0u, 4u, 5u, 16u, 20u, 21u, 24u}) {
    SCOPED_TRACE(::testing::Message() << "DF " << df);
    const modes_frame reply = render::address_parity_frame(df, address, 0x2B5C0E1, 0x20D4D1C3582CE0ull);
    const modes_frame squitter = render::extended_squitter(address, render::identification_me("SAS41"));
    // Before the address is known, after a DF 17 confirms it.
    const auto stream = render_stream(s, spaced_replies(s, {reply, squitter, reply}));
    receiver rx({.chip_samples = s, .confirm_level = 1});
    rx.process(stream);
    rx.flush();
    ASSERT_EQ(rx.deliveries.size(), 2u);
    EXPECT_EQ(frame_of(rx.deliveries[0]), squitter);
    EXPECT_EQ(frame_of(rx.deliveries[1]), reply);
    EXPECT_EQ(rx.deliveries[1].length, reply.length);
    EXPECT_EQ(rx.deliveries[1].address, address);
    // The second copy of the reply is the third frame, two steps of 300 * s after a start at 100 *
    // s. If the defaults of spaced_replies change, this position must follow.
    const auto clean = render::model_isolated_delivery(reply, 100u * s + 600u * s, s, {}, default_ratio_num(s));
    EXPECT_EQ(rx.deliveries[1].timestamp, clean.timestamp);
    EXPECT_EQ(rx.deliveries[1].level, clean.level);
  }
}

TEST_P(replies_at_rate, mode_ac_replies_around_frames_add_nothing) {
  const uint8_t s = GetParam();
  const auto replies = spaced_replies(s, sample_squitters(), {}, 600u * s);
  std::vector<float> signal(static_cast<std::size_t>(replies.back().first_pulse + 900u * s), 0.0f);
  for (const auto &r : replies) render::add_modes(signal, r.first_pulse, r.frame, s, r.shape);
  // Strong identity replies in the gaps, one squawk after another.
  const unsigned squawks[] = {7700, 1200, 7777, 2000, 4521, 6310};
  // Each identity reply starts 60 chips after the longest frame could have ended and well before
  // the next one, 600 chips on. The index is shared with squawks, so there may be at most six
  // replies.
  for (std::size_t i = 0; i < replies.size(); ++i) {
    render::add_mode_ac(signal, replies[i].first_pulse + 300u * s, render::mode_a_pulses(squawks[i]), s,
                        {.amplitude = 300.0f});
  }
  const auto stream = render::to_samples(signal);
  // Repair is turned on here to give stray pulses more chances of passing as a frame.
  receiver rx({.chip_samples = s, .correction_level = 2});
  rx.process(stream);
  rx.flush();
  expect_as_modelled(rx.deliveries,
                     render::model_deliveries(stream, s, frames_of(replies), default_ratio_num(s)),
                     frames_of(replies));
  EXPECT_EQ(rx.deliveries.size(), replies.size());
}

INSTANTIATE_TEST_SUITE_P(rates, replies_at_rate, ::testing::ValuesIn(detector_rates), rate_name);

}  // namespace
}  // namespace trevanix::test
