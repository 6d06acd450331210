// The plain preamble scan against its earlier form (every position tested
// in 32-bit lanes): the same passing positions, in order, for conditioned
// streams, for magnitudes at every edge of the 16-bit pre-test (pulses at
// its limit, quiet sums at its saturation point) and for values too large
// for it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "api/parser.h"
#include "common/vector_path.h"
#include "decode/decode_candidate.h"
#include "frontend/condition.h"
#include "frontend/detect.h"
#include "trevanix.h"
#include "parser_fixture.h"
#include "trevanix_render.h"

namespace trevanix {
namespace {

struct fraction {
  uint32_t num, den;
};

// The threshold's usual fractions, the extremes and proper ones.
const fraction ratios[] = {{9, 1}, {10, 1}, {5, 1}, {2, 1}, {13, 1}, {1000, 1}, {1, 1},
                           {1, 1000}, {7, 3}, {999, 1000}};

std::vector<uint32_t> conditioned(uint32_t s, uint32_t seed, long top) {
  std::mt19937 rng(seed);
  std::vector<float> x(300000, 0.0f);
  for (std::size_t at = 100; at + 240 * s < x.size(); at += 240 * s + rng() % (60 * s)) {
    const uint64_t me = (uint64_t{rng()} << 32 | rng()) & 0xFFFFFFFFFFFFFFull;
    render::pulse_shape shape;
    shape.amplitude = static_cast<float>(100 + rng() % 30000);
    // Extended squitters, all-call replies and replies whose parity holds
    // the address, from two addresses.
    const uint32_t address = rng() % 2 == 0 ? 0x4840D6 : 0x3C6544;
    const auto kind = static_cast<uint32_t>(rng() % 5);
    const render::modes_frame frame = kind < 2 ? render::extended_squitter(address, me)
                                      : kind == 2 ? render::all_call_reply(address)
                                                  : render::address_parity_frame(kind == 3 ? 4 : 20, address);
    render::add_modes(x, at, frame, s, shape);
  }
  render::add_noise(x, 10.0f, seed);
  const std::vector<uint16_t> words = render::to_samples(x, top);
  adsb_parser *p = adsb_parser_create(static_cast<uint8_t>(s), 60, 0, 3.0f, 1, 0, nullptr, nullptr);
  std::vector<uint32_t> m(words.size());
  condition_samples(p->conditioner, words.data(), static_cast<uint32_t>(words.size()), m.data());
  adsb_parser_delete(p);
  return m;
}

// Preambles, one chip of S equal samples each, whose weakest pulse sits at
// an edge of the pre-test for the ratio num/1 (its limit 32767 / num, the
// saturation point, 2^16) and whose quiet sum sits at pulse * num or at the
// saturation point, one below, at or one above.
std::vector<uint32_t> edges(uint32_t s, uint32_t num, uint32_t seed) {
  std::mt19937 rng(seed);
  const uint32_t limit = 32767 / num;
  const uint32_t pulses[] = {limit - 1, limit, limit + 1, 32766, 32767, 32768, 65535, 65536, 1};
  std::vector<uint32_t> a;
  while (a.size() < 60000) {
    const uint32_t pulse = pulses[rng() % std::size(pulses)];
    const uint64_t targets[] = {uint64_t{pulse} * num, 32767, 32767 * 2, 12};
    const uint64_t target = targets[rng() % std::size(targets)] + rng() % 3 - 1;
    uint32_t quiet[12];
    uint64_t left = target;
    for (uint32_t k = 0; k < 12; ++k) {
      quiet[k] = static_cast<uint32_t>(k == 11 ? left : left == 0 ? 0 : rng() % (left / 3 + 1));
      left -= quiet[k];
    }
    uint32_t next_quiet = 0;
    for (uint32_t chip = 0; chip < 16; ++chip) {
      const bool is_pulse = chip == 0 || chip == 2 || chip == 7 || chip == 9;
      // One pulse a little stronger, so the weakest is not always the first.
      const uint32_t v = is_pulse ? pulse + (rng() % 4 == 0 ? static_cast<uint32_t>(rng() % 3) : 0u) : quiet[next_quiet++];
      a.insert(a.end(), s, v);
    }
  }
  return a;
}

// Preambles for a pre-test that scales by 2^shift (one sample in each
// stretch of 64 is 2^(11 + shift) - 1): the scaled pulse times num lies
// from num + 1 below the scaled quiet sum to 13 above it, the dropped bits
// all zeros or all ones, so the true values sit at either end of what the
// scaled ones allow.
std::vector<uint32_t> scaled_edges(uint32_t s, uint32_t num, uint32_t shift, uint32_t seed) {
  std::mt19937 rng(seed);
  const uint32_t low = (1u << shift) - 1;
  auto value = [&](uint32_t scaled) { return scaled << shift | (rng() % 2 == 0 ? 0 : low); };
  std::vector<uint32_t> a;
  while (a.size() < 60000) {
    const uint32_t pulse = 1 + static_cast<uint32_t>(rng() % (2000 / num));
    const int64_t target = int64_t{pulse} * num + static_cast<int64_t>(rng() % (num + 15)) - 13;
    uint32_t quiet[12];
    int64_t left = target < 0 ? 0 : target;
    for (uint32_t k = 0; k < 12; ++k) {
      const int64_t most = left < 2047 ? left : 2047;
      quiet[k] = static_cast<uint32_t>(k == 11 ? most : static_cast<int64_t>(rng() % static_cast<uint64_t>(most / 2 + 1)));
      left -= quiet[k];
    }
    uint32_t next_quiet = 0;
    for (uint32_t chip = 0; chip < 16; ++chip) {
      const bool is_pulse = chip == 0 || chip == 2 || chip == 7 || chip == 9;
      for (uint32_t k = 0; k < s; ++k) a.push_back(value(is_pulse ? pulse : quiet[next_quiet]));
      if (!is_pulse) ++next_quiet;
    }
  }
  for (std::size_t i = 0; i < a.size(); i += 64) a[i] = (1u << (11 + shift)) - 1;
  return a;
}

class PlainScan : public ::testing::TestWithParam<uint8_t> {
 protected:
  uint32_t s() const { return GetParam(); }
};

TEST_P(PlainScan, MatchesEarlierFormOnEveryInput) {
  std::vector<std::pair<std::string, std::vector<uint32_t>>> inputs = {
      {"12-bit stream", conditioned(s(), 1, 4095)}, {"16-bit stream", conditioned(s(), 2, 65535)}};
  std::mt19937 rng(3);
  std::vector<uint32_t> wide(50000);
  for (auto &v : wide) v = static_cast<uint32_t>(rng()) >> (rng() % 32);
  inputs.emplace_back("any 32-bit value", wide);
  for (uint32_t num : {9u, 10u, 2u, 1000u}) inputs.emplace_back("edges of " + std::to_string(num), edges(s(), num, num));
  for (uint32_t num : {9u, 10u, 1u, 13u}) {
    for (uint32_t shift : {1u, 4u, 11u}) {
      inputs.emplace_back("scaled edges of " + std::to_string(num) + " by " + std::to_string(shift),
                          scaled_edges(s(), num, shift, num + shift));
    }
  }
  std::size_t passed = 0;
  for (const auto &[name, m] : inputs) {
    for (const fraction r : ratios) {
      for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 255u, 256u, 257u, 1001u,
                         static_cast<uint32_t>(m.size() - 240 * s())}) {
        std::vector<uint32_t> want, got;
        list_passing_reference(s(), m.data(), n, r.num, r.den, want);
        list_passing(vector_path::plain, s(), m.data(), n, r.num, r.den, got);
        ASSERT_EQ(want, got) << name << ", " << r.num << "/" << r.den << " over " << n;
        passed += want.size();
      }
    }
  }
  EXPECT_GT(passed, 0u);
}

// The scan with its decoders (lone candidates, and neighbours sliced as a
// group) against the earlier plain scan, which handed every passing position
// to decode_candidate in order: the same queue and table, block after block,
// on streams of many replies, strong and weak, from a few addresses (so
// that they confirm) and at two thresholds.
TEST_P(PlainScan, DecodesAsTheEarlierFormDid) {
  force_vector_path(vector_path::plain);
  const uint32_t window = 240 * s();
  std::size_t queued = 0;
  for (const float threshold : {3.0f, 7.0f}) {
    for (uint32_t seed : {4u, 5u}) {
      const std::vector<uint32_t> m = conditioned(s(), seed, seed == 4 ? 4095 : 65535);
      testing::parser_args args{.chip_samples = static_cast<uint8_t>(s()), .threshold = threshold,
                                .confirm_level = 2};
      testing::parser_ptr scanned = testing::make_parser(args);
      testing::parser_ptr earlier = testing::make_parser(args);
      const detector &d = earlier->detector;
      // The earlier scan's view: the carried tail (zeros at first) joined to the blocks.
      std::vector<uint32_t> joined(window, 0);
      joined.insert(joined.end(), m.begin(), m.end());
      const uint32_t block = 10 * window + 13;
      for (uint32_t at = 0; at + block <= m.size(); at += block) {
        detect_preambles(scanned->detector, decoding(*scanned), m.data() + at, block, at);
        std::vector<uint32_t> passing;
        list_passing_reference(s(), joined.data() + at, block, d.ratio_num, d.ratio_den, passing);
        for (uint32_t i : passing) {
          const uint32_t *candidate = joined.data() + at + i + 16 * s();
          switch (s()) {
            case 6: decode_candidate<6>(decoding(*earlier), candidate, at + i); break;
            case 10: decode_candidate<10>(decoding(*earlier), candidate, at + i); break;
            default: decode_candidate<12>(decoding(*earlier), candidate, at + i); break;
          }
        }
        const auto want = testing::queue_of(*earlier);
        const auto got = testing::queue_of(*scanned);
        ASSERT_EQ(want.size(), got.size()) << threshold << " " << seed << " at " << at;
        for (std::size_t k = 0; k < want.size(); ++k) {
          ASSERT_EQ(want[k].data, got[k].data) << k;
          ASSERT_EQ(want[k].address, got[k].address) << k;
          ASSERT_EQ(want[k].level, got[k].level) << k;
          ASSERT_EQ(want[k].timestamp, got[k].timestamp) << k;
        }
        ASSERT_EQ(earlier->table.tracked_count, scanned->table.tracked_count);
        queued += want.size();
        deliver_queue(earlier->queue, nullptr, nullptr);
        deliver_queue(scanned->queue, nullptr, nullptr);
      }
    }
  }
  release_vector_path();
  EXPECT_GT(queued, 100u) << "the streams must exercise the decoders";
}

std::string rate_name(const ::testing::TestParamInfo<uint8_t> &rate) {
  return std::to_string(2 * rate.param) + "MSps";
}

INSTANTIATE_TEST_SUITE_P(Rates, PlainScan, ::testing::Values(6, 10, 12), rate_name);

}  // namespace
}  // namespace trevanix
