// The AVX2 scan's decoder of a lone candidate against its plain twin,
// decode_candidate: the same queue, table and counters for frames that earn
// a verdict by parity, by repair or against a confirmed address, and for
// noise and near misses, which its shortcuts turn away, at every correction
// and confirmation level.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/vector_path.h"
#include "decode/decode_candidate.h"
#include "parser_fixture.h"

namespace trevanix {
namespace {

using namespace trevanix::testing;

// Feeds one stream of random candidates to two parsers built with the same settings, one per
// decoder, and compares their whole state after each candidate. The state carries over from round
// to round, so a frame can be judged against addresses and repeats left by earlier ones, and both
// parsers must see the same candidates and timestamps in the same order. The parameter is the
// number of samples per chip, which also selects the decoder instantiation.
class LoneDecode : public ::testing::TestWithParam<uint8_t> {
 protected:
  uint32_t s() const { return GetParam(); }
};

template <uint32_t S>
void decode_both(adsb_parser &plain, adsb_parser &lone, const uint32_t *m, uint64_t timestamp) {
  decode_candidate<S>(decoding(plain), m, timestamp);
  decode_lone<S>(decoding(lone), m, timestamp);
}

// The sizes are asserted first because the loop indexes both queues by the length of one. A failed
// ASSERT leaves only this function, so the caller has to check for failure itself.
void expect_same_state(const adsb_parser &want, const adsb_parser &got, uint32_t round) {
  const auto want_queue = queue_of(want);
  const auto got_queue = queue_of(got);
  ASSERT_EQ(want_queue.size(), got_queue.size()) << round;
  for (std::size_t i = 0; i < want_queue.size(); ++i) {
    EXPECT_EQ(want_queue[i].data, got_queue[i].data) << round << " " << i;
    EXPECT_EQ(want_queue[i].level, got_queue[i].level) << round << " " << i;
    EXPECT_EQ(want_queue[i].timestamp, got_queue[i].timestamp) << round << " " << i;
  }
  auto same = [](const uint32_t *a, const uint32_t *b) {
    return std::equal(a, a + table_slots, b);
  };
  EXPECT_TRUE(same(want.table.addresses, got.table.addresses)) << round;
  EXPECT_TRUE(same(want.table.scores, got.table.scores)) << round;
  EXPECT_TRUE(same(want.table.ages, got.table.ages)) << round;
  EXPECT_EQ(want.table.tracked_count, got.table.tracked_count) << round;
  EXPECT_EQ(want.table.last_time, got.table.last_time) << round;
  EXPECT_EQ(want.table.last_score, got.table.last_score) << round;
  EXPECT_EQ(want.table.last_level, got.table.last_level) << round;
}

// The format sits in the top five bits of byte 0, above a fixed low field of 5: format 18 gives 18
// * 8 + 5 = 0x95. Changing that byte invalidates the parity df17 computed, hence the new one over
// all 14 bytes.
frame_bytes squitter(uint32_t df, uint32_t address) {
  frame_bytes f = df17(address);
  f[0] = static_cast<uint8_t>(df << 3 | 5);
  return with_parity(f, 14, 0);
}

TEST_P(LoneDecode, DecodesAsThePlainPath) {
  const uint32_t a = 0x4840D6;
  // Flipped positions count from the top bit of byte 0, so 0 to 4 alter the format itself: 17 is
  // 10001, and flipping bit 2 gives 10101, or 21.
  const frame_bytes pool[] = {
      df17(a),
      flipped(df17(a), {40}),
      flipped(df17(0xABCDEF), {30, 95}),
      flipped(df17(a), {0}),
      flipped(df17(a), {0, 70}),
      flipped(df17(a), {2}),  // DF 21
      flipped(df17(a), {6, 50, 90}),
      flipped(squitter(18, a), {33}),
      flipped(squitter(19, 0xABCDEF), {10, 60}),
      flipped(squitter(19, a), {3}),  // DF 17
      df11(a, 0),
      df11(0x3C6544, 5),
      df11(a, 90),
      flipped(df11(a, 0), {20}),
      flipped(df11(a, 3), {0}),  // DF 27
      flipped(df11(a, 3), {3}),  // DF 9
      address_parity(20, a),
      address_parity(4, a),
      address_parity(5, 0x123456),
      address_parity(16, a),
      address_parity(21, a),
      frame_bytes{0x8D, 0, 0, 0},  // announces address 0
  };
  // A fixed seed per rate (306, 310 or 312) makes a failing round reproducible.
  std::mt19937 rng(300 + s());
  std::size_t queued_frames = 0;
  for (const uint8_t correction : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
    for (const uint8_t confirm : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
      const parser_args args{.chip_samples = static_cast<uint8_t>(s()), .correction_level = correction,
                             .confirm_level = confirm, .accept_weak = static_cast<uint8_t>(confirm % 2)};
      auto plain = make_parser(args);
      auto lone = make_parser(args);
      uint64_t time = 1000;
      for (uint32_t round = 0; round < 600; ++round) {
        std::vector<uint32_t> m;
        if (rng() % 3 == 0) {
          // Noise: most of it is turned away after byte 0 or the filter.
          m.resize(224 * s() + 1);
          for (auto &v : m) v = static_cast<uint32_t>(rng() % 4096);
        } else {
          const frame_bytes &f = pool[rng() % std::size(pool)];
          const auto low = static_cast<uint32_t>(rng() % 2000);
          // The higher level exceeds the lower by 100 to 3099, so the two never coincide.
          m = magnitudes_for(f, s(), low + 100 + static_cast<uint32_t>(rng() % 3000), low);
        }
        // Replies close together, so that repeats merge.
        time += rng() % 2 == 0 ? 1 + rng() % 8 : 5000;
        // The rate must be a compile-time constant. The default case stands for 12, so a rate
        // added to the suite needs its own case here.
        switch (s()) {
          case 6: decode_both<6>(*plain, *lone, m.data(), time); break;
          case 10: decode_both<10>(*plain, *lone, m.data(), time); break;
          default: decode_both<12>(*plain, *lone, m.data(), time); break;
        }
        expect_same_state(*plain, *lone, round);
        // Once the states differ, later rounds would only repeat the mismatch, so the first one
        // reported is the one to study.
        if (::testing::Test::HasFailure()) return;
        // Both queues are handed over in the same rounds to stay comparable. With 600 rounds the
        // last hand-over falls on round 599, so the final frames are counted too.
        if (round % 50 == 49) {
          queued_frames += queue_of(*lone).size();
          deliver_queue(plain->queue, nullptr, nullptr);
          deliver_queue(lone->queue, nullptr, nullptr);
        }
      }
    }
  }
  // Two decoders that queued nothing would also agree; this bound, over 9 settings of 600 rounds,
  // rules out such an empty pass.
  EXPECT_GT(queued_frames, 500u) << "the candidates must earn verdicts";
}

INSTANTIATE_TEST_SUITE_P(Rates, LoneDecode, ::testing::Values(6, 10, 12));

}  // namespace
}  // namespace trevanix
