// Error correction seen from the host: which damaged replies come back
// repaired at each correction level.
#include "api_expect.h"

namespace trevanix::test {
namespace {

using render::modes_frame;

struct damage {
  modes_frame sent;
  std::vector<unsigned> wrong_bits;
};

modes_frame received_as(const damage &d) {
  modes_frame f = d.sent;
  for (unsigned b : d.wrong_bits) render::flip_bit(f, b);
  return f;
}

// Renders each damaged reply on its own stretch of one stream and returns,
// per reply, whether the sent frame came back (repaired) and checks its
// timestamp and level against the model of the damaged rendering.
std::vector<bool> repaired(uint8_t s, uint8_t correction_level, const std::vector<damage> &cases) {
  std::vector<modes_frame> on_air;
  for (const auto &c : cases) on_air.push_back(received_as(c));
  const auto replies = spaced_replies(s, on_air);
  receiver rx({.chip_samples = s, .correction_level = correction_level, .accept_weak = 1});
  rx.process(render_stream(s, replies));
  rx.flush();

  std::vector<bool> out(cases.size(), false);
  for (const auto &d : rx.deliveries) {
    const auto index = static_cast<std::size_t>((d.timestamp - 340u * s) / (300u * s));  // reply whose window it ends
    if (index >= cases.size()) {
      ADD_FAILURE() << "delivery at " << d.timestamp << " matches no reply";
      continue;
    }
    const auto &c = cases[index];
    EXPECT_EQ(frame_of(d), c.sent) << "reply " << index;
    EXPECT_EQ(d.address, c.sent.address_field()) << "reply " << index;
    modes_frame damaged = received_as(c);
    damaged.length = c.sent.length;  // measured over the repaired length
    const auto model = render::model_isolated_delivery(damaged, replies[index].first_pulse, s, {},
                                                       default_ratio_num(s));
    EXPECT_EQ(d.timestamp, model.timestamp) << "reply " << index;
    EXPECT_EQ(d.level, model.level) << "reply " << index;
    EXPECT_FALSE(out[index]) << "reply " << index << " delivered twice";
    out[index] = true;
  }
  return out;
}

class correction_at_rate : public ::testing::TestWithParam<uint8_t> {};

const modes_frame squitter = render::extended_squitter(0x89645A, render::airborne_velocity_me(-9, 441, 0));

TEST_P(correction_at_rate, one_wrong_bit_anywhere_in_an_extended_squitter) {
  // Positions 0-4 arrive as DF 1, 25, 21, 19 and 16 and are repaired by the
  // format trial; the rest by the syndrome table.
  std::vector<damage> cases;
  for (unsigned bit = 0; bit < 112; ++bit) cases.push_back({squitter, {bit}});
  for (const uint8_t level : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(::testing::Message() << "correction level " << int{level});
    const auto got = repaired(GetParam(), level, cases);
    for (unsigned bit = 0; bit < 112; ++bit) EXPECT_EQ(got[bit], level > 0) << "wrong bit " << bit;
  }
}

TEST_P(correction_at_rate, two_wrong_bits_in_a_long_frame_only_at_level_two) {
  const std::vector<std::vector<unsigned>> pairs = {
      {5, 6}, {5, 111}, {31, 32}, {60, 87}, {88, 111}, {40, 41},
      {0, 50}, {3, 20}, {4, 100},  // a format bit with one more: trial plus table
  };
  std::vector<damage> cases;
  for (const auto &p : pairs) cases.push_back({squitter, p});
  for (const uint8_t level : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
    SCOPED_TRACE(::testing::Message() << "correction level " << int{level});
    const auto got = repaired(GetParam(), level, cases);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      EXPECT_EQ(got[i], level >= 2) << "bits " << pairs[i][0] << " and " << pairs[i][1];
    }
  }
}

TEST_P(correction_at_rate, two_wrong_bits_in_other_squitter_formats_need_no_format_trial) {
  // DF 18 with two errors outside the format field is repaired by the pair
  // table; with one format error the combined repair is for DF 17 only.
  const modes_frame df18 = render::extended_squitter(0x89645A, 0x58C382D690C8ACull, 2, 18);
  const std::vector<damage> cases = {{df18, {20, 70}}, {df18, {0, 70}}};
  const auto got = repaired(GetParam(), 2, cases);
  EXPECT_TRUE(got[0]);
  EXPECT_FALSE(got[1]);
}

TEST_P(correction_at_rate, all_call_repairs_depend_on_the_interrogator_code) {
  struct row {
    uint32_t code;
    unsigned bit;
    bool repaired;
  };
  const std::vector<row> rows = {
      // No overlay: any single bit (but the last seven, which make the
      // reply look like one carrying a code).
      {0, 5, true}, {0, 18, true}, {0, 30, true}, {0, 48, true},
      // An overlay: only where the masked search reaches.
      {5, 19, true}, {5, 23, true}, {79, 32, true}, {79, 48, true},
      {5, 5, false}, {5, 18, false}, {79, 24, false}, {79, 31, false},
      {90, 40, false},  // an overlay of 80 or more is never a DF 11 reply
      {7, 2, true},     // arrives as DF 15, the format trial restores DF 11
  };
  std::vector<damage> cases;
  for (const auto &r : rows) cases.push_back({render::all_call_reply(0x4CA7E2, 5, r.code), {r.bit}});
  const auto got = repaired(GetParam(), 1, cases);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(got[i], rows[i].repaired) << "code " << rows[i].code << " wrong bit " << rows[i].bit;
  }
}

INSTANTIATE_TEST_SUITE_P(rates, correction_at_rate, ::testing::ValuesIn(detector_rates), rate_name);

}  // namespace
}  // namespace trevanix::test
