// The AVX2 path's group decoder against its plain twin, decode_sliced
// called once per lane: the frames sliced and the contrasts measured eight
// at a time, and the same queue, table and counters whatever the mix of
// verdicts, frame lengths and repairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decode/decode_candidate.h"
#include "decode/decode_neighbours_avx2.h"
#include "decode/formats.h"
#include "common/vector_path.h"
#include "parser_fixture.h"

#ifdef TREVANIX_HAVE_AVX2_KERNELS
namespace trevanix {
namespace {

using namespace trevanix::testing;

class NeighbourDecode : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override {
    if (best_vector_path() != vector_path::avx2) GTEST_SKIP() << "no AVX2 on this CPU";
  }
  uint32_t s() const { return GetParam(); }
};

uint32_t plain_contrast(const uint32_t *m, uint32_t s, uint32_t nbits) {
  uint32_t sum = 0;
  for (uint32_t k = 0; k < nbits; ++k) {
    const uint32_t a = m[2 * s * k];
    const uint32_t b = m[2 * s * k + s];
    sum += a > b ? a - b : b - a;
  }
  return sum;
}

void measure(uint32_t s, const uint32_t *m, uint32_t from_bit, neighbour_contrasts &out) {
  switch (s) {
    case 6: measure_neighbour_contrasts_avx2<6>(m, from_bit, out); break;
    case 10: measure_neighbour_contrasts_avx2<10>(m, from_bit, out); break;
    default: measure_neighbour_contrasts_avx2<12>(m, from_bit, out); break;
  }
}

// Magnitudes of conditioned signals (below 2^22, some at the top), and any
// 32-bit values, whose sums wrap alike.
std::vector<uint32_t> random_magnitudes(uint32_t s, uint32_t kind, std::mt19937 &rng) {
  std::vector<uint32_t> m(224 * s + 8);
  for (auto &v : m) {
    switch (kind) {
      case 0: v = rng() % 4096; break;
      case 1: v = rng() % 8 == 0 ? (1u << 22) - rng() % 2 : rng() % (1u << 22); break;
      default: v = static_cast<uint32_t>(rng()); break;
    }
  }
  return m;
}

void slice(uint32_t s, const uint32_t *m, uint8_t (&frames)[8][16]) {
  switch (s) {
    case 6: slice_eight_avx2<6>(m, frames); break;
    case 10: slice_eight_avx2<10>(m, frames); break;
    default: slice_eight_avx2<12>(m, frames); break;
  }
}

TEST_P(NeighbourDecode, SlicesEachLaneAsTheDecoderWould) {
  std::mt19937 rng(50 + s());
  for (uint32_t round = 0; round < 60; ++round) {
    // Conditioned magnitudes only: they stay below 2^31.
    const auto m = random_magnitudes(s(), round % 2, rng);
    uint8_t frames[8][16];
    slice(s(), m.data(), frames);
    for (uint32_t k = 0; k < 8; ++k) {
      for (uint32_t bit = 0; bit < 112; ++bit) {
        const uint32_t *chips = m.data() + k + 2 * s() * bit;
        const bool one = chips[0] > chips[s()];
        ASSERT_EQ((frames[k][bit / 8] >> (7 - bit % 8)) & 1u, one ? 1u : 0u) << round << " " << k << " " << bit;
      }
    }
  }
}

group_lanes slice_group(uint32_t s, const uint32_t *m, uint32_t lanes, uint8_t (&frames)[8][16]) {
  switch (s) {
    case 6: return slice_group_avx2<6>(m, lanes, frames);
    case 10: return slice_group_avx2<10>(m, lanes, frames);
    default: return slice_group_avx2<12>(m, lanes, frames);
  }
}

// Lanes k >= 1 whose 14 bytes equal lane k - 1's.
uint32_t repeated_lanes(const uint8_t (&frames)[8][16]) {
  uint32_t repeats = 0;
  for (uint32_t k = 1; k < 8; ++k) {
    if (std::equal(frames[k], frames[k] + 14, frames[k - 1])) repeats |= 1u << k;
  }
  return repeats;
}

TEST_P(NeighbourDecode, GroupSlicingKeepsTheLanesAndBytesAJudgementReads) {
  std::mt19937 rng(70 + s());
  uint32_t none_left = 0, short_only = 0, whole = 0, repeats_seen = 0;
  for (uint32_t round = 0; round < 600; ++round) {
    auto m = random_magnitudes(s(), round % 2, rng);
    // Runs of equal magnitudes every other round, so that neighbouring
    // lanes often slice the same bytes (and sometimes all but one bit).
    if (round % 4 >= 2) {
      for (std::size_t i = 1; i < m.size(); ++i) {
        if (rng() % 128 != 0) m[i] = m[i - 1];
      }
    }
    // Few lanes, so that groups of discarded or short formats alone occur.
    const auto lanes = static_cast<uint32_t>(1u << rng() % 8 | 1u << rng() % 8);
    uint8_t all[8][16];
    slice(s(), m.data(), all);
    uint8_t got[8][16] = {};
    const group_lanes group = slice_group(s(), m.data(), lanes, got);
    const uint32_t kept = group.kept;
    uint32_t want = 0;
    bool only_short = true;
    for (uint32_t k = 0; k < 8; ++k) {
      if (!((lanes >> k) & 1u) || (discarded_formats & df_bit(all[k][0] >> 3u))) continue;
      want |= 1u << k;
      only_short = only_short && (short_only_formats & df_bit(all[k][0] >> 3u)) != 0;
    }
    ASSERT_EQ(kept, want) << round;
    if (kept == 0) {
      ASSERT_EQ(group.repeats, 0u) << round;
      ++none_left;
      continue;
    }
    // The repeats compare the bytes as handed over, padding excluded.
    ASSERT_EQ(group.repeats, repeated_lanes(got)) << round;
    repeats_seen += group.repeats != 0;
    (only_short ? short_only : whole) += 1;
    for (uint32_t k = 0; k < 8; ++k) {
      if (!((kept >> k) & 1u)) continue;
      for (uint32_t j = 0; j < 14; ++j) {
        ASSERT_EQ(got[k][j], only_short && j >= 8 ? 0 : all[k][j]) << round << " " << k << " " << j;
      }
    }
  }
  EXPECT_GT(none_left, 0u);
  EXPECT_GT(short_only, 0u);
  EXPECT_GT(whole, 0u);
  EXPECT_GT(repeats_seen, 20u);
}

TEST_P(NeighbourDecode, ContrastsMatchThePlainSum) {
  std::mt19937 rng(s());
  for (uint32_t round = 0; round < 60; ++round) {
    const auto m = random_magnitudes(s(), round % 3, rng);
    neighbour_contrasts got{};
    measure(s(), m.data(), 0, got);
    measure(s(), m.data(), 56, got);
    for (uint32_t k = 0; k < 8; ++k) {
      ASSERT_EQ(got.short_frame[k], plain_contrast(m.data() + k, s(), 56)) << round << " " << k;
      ASSERT_EQ(got.long_frame[k], plain_contrast(m.data() + k, s(), 112)) << round << " " << k;
    }
  }
}

struct table_state {
  std::vector<queued> queue;
  std::vector<uint32_t> addresses, scores, ages;
  uint32_t tracked = 0;
  uint64_t last_time = 0;
  uint32_t last_score = 0, last_level = 0;
};

table_state state_of(const adsb_parser &p) {
  return {queue_of(p),
          std::vector<uint32_t>(p.table.addresses, p.table.addresses + table_slots),
          std::vector<uint32_t>(p.table.scores, p.table.scores + table_slots),
          std::vector<uint32_t>(p.table.ages, p.table.ages + table_slots),
          p.table.tracked_count, p.table.last_time, p.table.last_score, p.table.last_level};
}

void expect_same(const table_state &want, const table_state &got, uint32_t round) {
  ASSERT_EQ(want.queue.size(), got.queue.size()) << round;
  for (std::size_t i = 0; i < want.queue.size(); ++i) {
    EXPECT_EQ(want.queue[i].data, got.queue[i].data) << round << " " << i;
    EXPECT_EQ(want.queue[i].address, got.queue[i].address) << round << " " << i;
    EXPECT_EQ(want.queue[i].level, got.queue[i].level) << round << " " << i;
    EXPECT_EQ(want.queue[i].timestamp, got.queue[i].timestamp) << round << " " << i;
  }
  EXPECT_EQ(want.addresses, got.addresses) << round;
  EXPECT_EQ(want.scores, got.scores) << round;
  EXPECT_EQ(want.ages, got.ages) << round;
  EXPECT_EQ(want.tracked, got.tracked) << round;
  EXPECT_EQ(want.last_time, got.last_time) << round;
  EXPECT_EQ(want.last_score, got.last_score) << round;
  EXPECT_EQ(want.last_level, got.last_level) << round;
}

template <uint32_t S>
void decode_both(adsb_parser &one_by_one, adsb_parser &grouped, const uint32_t *m,
                 const uint8_t (&frames)[8][16], uint32_t lanes, uint64_t first) {
  for (uint32_t k = 0; k < 8; ++k) {
    if ((lanes >> k) & 1u) decode_sliced<S>(decoding(one_by_one), m + k, frames[k], first + k);
  }
  decode_neighbours<S>(decoding(grouped), m, frames, lanes, repeated_lanes(frames), first);
}

TEST_P(NeighbourDecode, GroupsDecodeAsOneByOne) {
  // Frames that earn verdicts of either length, with and without repair
  // (one that changes the length), next to ones that earn none.
  const uint32_t a = 0x4840D6;
  const frame_bytes pool[] = {
      df17(a),
      df17(0xABCDEF),
      df11(a, 0),
      df11(0x3C6544, 5),
      flipped(df17(a), {40}),
      flipped(df17(0xABCDEF), {30, 95}),
      flipped(df17(a), {0}),
      address_parity(20, a),
      address_parity(4, a),
      address_parity(5, 0x123456),
      flipped(df11(a, 0), {20}),
      frame_bytes{0x30},  // DF 6: discarded
      frame_bytes{0x8D, 0x11, 0x22},
      // Formats repaired by the DF-bit trials alone: DF 16, 21 and 25 that
      // a trial makes DF 17 (with a wrong bit besides, found at level 2),
      // DF 27 and 15 that one makes DF 11, and DF 3, which none verifies.
      flipped(df17(a), {4}),
      flipped(df17(a), {2}),
      flipped(df17(0xABCDEF), {1}),
      flipped(df17(a), {4, 60}),
      flipped(df11(a, 0), {0}),
      flipped(df11(0x3C6544, 5), {2}),
      flipped(df11(a, 0), {1}),
      address_parity(21, a),
      address_parity(16, a),
      // Squitters: of address 0 (discarded), and DF 19 that a trial makes
      // DF 17, with a wrong bit besides.
      frame_bytes{0x8D},
      flipped(df17(a), {3}),
      flipped(df17(0xABCDEF), {3, 50}),
  };
  std::mt19937 rng(100 + s());
  std::size_t queued_frames = 0;
  struct setting {
    uint8_t confirm, correction;
  };
  for (const setting set : {setting{0, 2}, setting{1, 2}, setting{1, 1}, setting{1, 0}}) {
    const parser_args args{.chip_samples = static_cast<uint8_t>(s()), .correction_level = set.correction,
                           .confirm_level = set.confirm, .accept_weak = 1};
    auto one_by_one = make_parser(args);
    auto grouped = make_parser(args);
    uint64_t time = 1000;
    for (uint32_t round = 0; round < 400; ++round) {
      const auto m = random_magnitudes(s(), round % 3, rng);
      // Half the lanes repeat the lane below: runs of one frame, failing
      // or earning verdicts, and runs across a hand-over.
      uint8_t frames[8][16] = {};
      // Some lanes are chance bits of any format.
      for (uint32_t k = 0; k < 8; ++k) {
        const frame_bytes &pick = pool[rng() % std::size(pool)];
        if (k > 0 && rng() % 2 == 0) {
          std::copy(frames[k - 1], frames[k - 1] + 16, frames[k]);
        } else if (rng() % 4 == 0) {
          for (uint32_t j = 0; j < 14; ++j) frames[k][j] = static_cast<uint8_t>(rng());
        } else {
          std::copy(pick.begin(), pick.end(), frames[k]);
        }
      }
      const auto lanes = static_cast<uint32_t>(1 + rng() % 255);
      // Groups close together, so that repeats merge across groups too.
      time += rng() % 2 == 0 ? 4 + rng() % 8 : 5000;
      switch (s()) {
        case 6: decode_both<6>(*one_by_one, *grouped, m.data(), frames, lanes, time); break;
        case 10: decode_both<10>(*one_by_one, *grouped, m.data(), frames, lanes, time); break;
        default: decode_both<12>(*one_by_one, *grouped, m.data(), frames, lanes, time); break;
      }
      expect_same(state_of(*one_by_one), state_of(*grouped), round);
      if (round % 50 == 49) {
        queued_frames += queue_of(*grouped).size();
        deliver_queue(one_by_one->queue, nullptr, nullptr);
        deliver_queue(grouped->queue, nullptr, nullptr);
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(queued_frames, 100u) << "the groups must earn verdicts";
}

TEST_P(NeighbourDecode, AddressConfirmedInsideAGroupReachesTheLanesAfterIt) {
  // Fresh tables, so that nothing is confirmed when each group starts: the
  // first lane's frame confirms the address, and the address/parity frames
  // of the lanes after it must then be judged against it (their levels
  // decide which of the merged repeats the queue keeps).
  const uint32_t a = 0x4840D6;
  const frame_bytes behind[] = {address_parity(20, a), address_parity(4, a), address_parity(0, a),
                                address_parity(24, a), address_parity(5, 0x123456)};
  std::mt19937 rng(200 + s());
  for (uint32_t round = 0; round < 100; ++round) {
    auto one_by_one = make_parser({.chip_samples = static_cast<uint8_t>(s()), .confirm_level = 1});
    auto grouped = make_parser({.chip_samples = static_cast<uint8_t>(s()), .confirm_level = 1});
    // Small magnitudes, so that the levels differ from lane to lane.
    const auto m = random_magnitudes(s(), 0, rng);
    uint8_t frames[8][16] = {};
    // Lanes that repeat the one below: before the confirmation they fail
    // alike; after it they are judged again against the confirmed address.
    const uint32_t first_verdict = rng() % 4;
    for (uint32_t k = 0; k < 8; ++k) {
      if (k > 0 && k != first_verdict && rng() % 2 == 0) {
        std::copy(frames[k - 1], frames[k - 1] + 16, frames[k]);
        continue;
      }
      const frame_bytes &pick = k == first_verdict ? df17(a) : behind[rng() % std::size(behind)];
      std::copy(pick.begin(), pick.end(), frames[k]);
    }
    switch (s()) {
      case 6: decode_both<6>(*one_by_one, *grouped, m.data(), frames, 0xFF, 1000); break;
      case 10: decode_both<10>(*one_by_one, *grouped, m.data(), frames, 0xFF, 1000); break;
      default: decode_both<12>(*one_by_one, *grouped, m.data(), frames, 0xFF, 1000); break;
    }
    expect_same(state_of(*one_by_one), state_of(*grouped), round);
    ASSERT_EQ(grouped->table.tracked_count, 1u);
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, NeighbourDecode, ::testing::Values(6, 10, 12));

}  // namespace
}  // namespace trevanix
#endif
