// Confirmation, expiry, eviction and the merge of repeats, seen from the
// host.
#include "api_expect.h"

namespace trevanix::test {
namespace {

using render::modes_frame;

class tracking_at_rate : public ::testing::TestWithParam<uint8_t> {};

std::vector<uint16_t> one_reply(uint8_t s, const modes_frame &frame) {
  return render_stream(s, spaced_replies(s, {frame}));
}

TEST_P(tracking_at_rate, confirmation_needs_the_points_of_the_confirm_level) {
  const uint8_t s = GetParam();
  const uint32_t a = 0x3C6589;
  const modes_frame all_call = render::all_call_reply(a, 5, 0);
  const modes_frame surveillance = render::address_parity_frame(4, a, 0x0001234);
  const modes_frame df5 = render::address_parity_frame(5, a, 0x0000777);
  const modes_frame df20 = render::address_parity_frame(20, a, 0x0001234, 0x20D4D1C3582CE0ull);
  const modes_frame df21 = render::address_parity_frame(21, a, 0x0000777, 0x99440994084838ull);
  const modes_frame coded = render::all_call_reply(0x71BE13, 5, 23);
  struct step {
    modes_frame frame;
    bool delivered;
    uint32_t tracked;
  };
  struct row {
    uint8_t confirm_level;
    uint8_t accept_weak;
    std::vector<step> steps;  // one call each
  };
  const std::vector<row> rows = {
      // 112 points: a DF 11 earns 56, so the second confirms and is delivered;
      // an address held but unconfirmed does not validate a DF 4.
      {4, 0, {{all_call, false, 0}, {surveillance, false, 0}, {all_call, true, 1}, {surveillance, true, 1}}},
      {4, 0, {{all_call, false, 0}, {df5, false, 0}, {df20, false, 0}, {df21, false, 0},
              {all_call, true, 1}, {df5, true, 1}, {df20, true, 1}, {df21, true, 1}}},
      {4, 0, {{sample_squitters()[0], true, 1}}},
      // 28 points: a coded DF 11 earns half of 56 when weak evidence counts.
      {1, 1, {{coded, true, 1}}},
      {1, 0, {{coded, false, 0}}},
      // 0: every address is confirmed when claimed.
      {0, 0, {{all_call, true, 1}, {sample_squitters()[0], true, 2}, {sample_squitters()[3], true, 3}}},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(::testing::Message() << "confirm level " << int{r.confirm_level} << " weak " << int{r.accept_weak});
    receiver rx({.chip_samples = s, .confirm_level = r.confirm_level, .accept_weak = r.accept_weak});
    for (std::size_t i = 0; i < r.steps.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "step " << i);
      rx.deliveries.clear();
      rx.process(one_reply(s, r.steps[i].frame));
      ASSERT_EQ(rx.deliveries.size(), r.steps[i].delivered ? 1u : 0u);
      if (r.steps[i].delivered) {
        EXPECT_EQ(frame_of(rx.deliveries[0]), r.steps[i].frame);
      }
      EXPECT_EQ(rx.tracked(), r.steps[i].tracked);
    }
  }
}

TEST_P(tracking_at_rate, an_address_expires_one_unit_after_its_timeout) {
  const uint8_t s = GetParam();
  const uint32_t unit = 20u * s;  // 10 us
  receiver rx({.chip_samples = s, .timeout_s = 1});
  std::vector<uint16_t> block = one_reply(s, sample_squitters()[0]);
  block.resize((block.size() / unit + 1) * unit, 2048);
  rx.process(block);
  ASSERT_EQ(rx.deliveries.size(), 1u);
  ASSERT_EQ(rx.tracked(), 1u);
  // The reply's own block already aged it; 100000 units is the limit.
  const uint64_t remaining = 100000 - block.size() / unit;
  rx.process_silence(remaining * unit, 1000 * unit);
  EXPECT_EQ(rx.tracked(), 1u);  // age equal to the limit survives
  rx.process_silence(unit - 1, unit);
  EXPECT_EQ(rx.tracked(), 1u);  // shorter than a unit ages nothing
  rx.process_silence(unit, unit);
  EXPECT_EQ(rx.tracked(), 0u);
}

TEST_P(tracking_at_rate, only_frames_that_score_refresh_an_address) {
  const uint8_t s = GetParam();
  const uint32_t a = 0x40621D;
  struct row {
    const char *what;
    modes_frame frame;
    uint8_t accept_weak;
    bool refreshes;
  };
  const std::vector<row> rows = {
      {"DF 11 clean", render::all_call_reply(a, 5, 0), 0, true},
      {"DF 11 coded, weak accepted", render::all_call_reply(a, 5, 9), 1, true},
      {"DF 11 coded, weak refused", render::all_call_reply(a, 5, 9), 0, false},
      {"DF 20 by a known address", render::address_parity_frame(20, a, 0x10, 0x20D4D1C3582CE0ull), 0, false},
  };
  const uint64_t second = 2000000u * s;  // samples per second: 2 S MS/s
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    receiver rx({.chip_samples = s, .timeout_s = 1, .accept_weak = r.accept_weak});
    rx.process(one_reply(s, render::extended_squitter(a, 0x58C382D690C8ACull)));
    rx.process_silence(second * 6 / 10, 100000);
    rx.process(one_reply(s, r.frame));
    ASSERT_EQ(rx.deliveries.size(), 2u);  // delivered either way: the address is confirmed
    EXPECT_EQ(frame_of(rx.deliveries[1]), r.frame);
    rx.process_silence(second * 6 / 10, 100000);
    EXPECT_EQ(rx.tracked(), r.refreshes ? 1u : 0u);
  }
}

TEST_P(tracking_at_rate, zero_timeout_expires_at_the_first_block_of_a_unit) {
  const uint8_t s = GetParam();
  const auto stream = one_reply(s, sample_squitters()[0]);
  {
    // The block that delivers it also ages it away.
    receiver rx({.chip_samples = s, .timeout_s = 0});
    rx.process(stream);
    EXPECT_EQ(rx.deliveries.size(), 1u);
    EXPECT_EQ(rx.tracked(), 0u);
  }
  {
    // Blocks shorter than a unit never age.
    receiver rx({.chip_samples = s, .timeout_s = 0});
    const std::vector<uint32_t> sizes = {20u * s - 1};
    rx.process_in_blocks(stream, sizes);
    rx.process_silence(100000, 20u * s - 1);
    EXPECT_EQ(rx.deliveries.size(), 1u);
    EXPECT_EQ(rx.tracked(), 1u);
  }
}

TEST_P(tracking_at_rate, thirteenth_address_of_a_bucket_evicts_the_oldest) {
  const uint8_t s = GetParam();
  receiver rx({.chip_samples = s});
  const auto address = [](uint32_t k) { return k << 8 | 0xAB; };
  for (uint32_t k = 1; k <= 13; ++k) {  // one block each, so ages differ
    rx.process(one_reply(s, render::extended_squitter(address(k), 0x99440994084838ull)));
    EXPECT_EQ(rx.tracked(), std::min<uint32_t>(k, 12));
  }
  ASSERT_EQ(rx.deliveries.size(), 13u);
  // The first address is gone: its surveillance replies no longer validate.
  rx.deliveries.clear();
  rx.process(one_reply(s, render::address_parity_frame(5, address(1), 0x0001AAA)));
  rx.process(one_reply(s, render::address_parity_frame(5, address(2), 0x0001AAA)));
  ASSERT_EQ(rx.deliveries.size(), 1u);
  EXPECT_EQ(rx.deliveries[0].address, address(2));
}

TEST_P(tracking_at_rate, replies_of_two_aircraft_within_a_chip_give_only_the_stronger) {
  const uint8_t s = GetParam();
  const modes_frame a = render::extended_squitter(0x111111, 0x58C382D690C8ACull);
  const modes_frame b = render::extended_squitter(0x222222, 0x58C382D690C8ACull);
  for (const float b_amplitude : {90.0f, 111.0f}) {
    SCOPED_TRACE(::testing::Message() << "second reply's amplitude " << b_amplitude);
    // One sample apart: each slices cleanly at some of its own positions.
    const std::vector<placed_reply> replies = {{a, 100u * s, {.amplitude = 100.0f}},
                                               {b, 100u * s + 1, {.amplitude = b_amplitude}}};
    const auto stream = render_stream(s, replies);
    receiver rx({.chip_samples = s});
    rx.process(stream);
    rx.flush();
    EXPECT_EQ(rx.tracked(), 2u);  // both were decoded and claimed a slot
    ASSERT_EQ(rx.deliveries.size(), 1u);
    const modes_frame &stronger = b_amplitude > 100.0f ? b : a;
    EXPECT_EQ(frame_of(rx.deliveries[0]), stronger);
    EXPECT_EQ(rx.deliveries[0].address, stronger.address_field());
    expect_as_modelled(rx.deliveries, render::model_deliveries(stream, s, {a, b}, default_ratio_num(s)), {a, b});
  }
}

TEST_P(tracking_at_rate, a_reply_stamped_before_the_last_scored_one_is_a_repeat) {
  // Confirm level 4 (112 points): a second DF 11 of the address confirms it
  // only when it is a new transmission. The counter is moved between the
  // two calls so that the second copy is stamped `back` samples before the
  // first (an advance by 2^64 - n moves it back by n), or, in the ordinary
  // case, after it.
  const uint8_t s = GetParam();
  const modes_frame all_call = render::all_call_reply(0x3C6589, 5, 0);
  const std::vector<uint16_t> stream = one_reply(s, all_call);
  struct row {
    int64_t shift;  // second copy's stamp minus the first's
    bool confirms;
  };
  const row rows[] = {{0, false}, {-1, false}, {-100 * int64_t{s}, false}, {-(int64_t{1} << 40), false},
                      {static_cast<int64_t>(stream.size()), true}};
  for (const row &r : rows) {
    SCOPED_TRACE(::testing::Message() << "shift " << r.shift);
    receiver rx({.chip_samples = s, .confirm_level = 4});
    rx.process(stream);
    ASSERT_TRUE(rx.deliveries.empty());
    adsb_parser_advance(rx.parser(), static_cast<uint64_t>(r.shift) - stream.size());
    rx.process(stream);
    EXPECT_EQ(rx.tracked(), r.confirms ? 1u : 0u);
    ASSERT_EQ(rx.deliveries.size(), r.confirms ? 1u : 0u);
    if (r.confirms) {
      EXPECT_EQ(frame_of(rx.deliveries[0]), all_call);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(rates, tracking_at_rate, ::testing::ValuesIn(detector_rates), rate_name);

}  // namespace
}  // namespace trevanix::test
