#include "track/address_table.h"
#include "track/repeat_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "parser_fixture.h"

namespace trevanix {
namespace {

using namespace trevanix::testing;

struct frame_spec {
  uint32_t df;
  uint32_t address;
  uint64_t timestamp;
  uint32_t fixed_bits = 0;
  uint32_t residual = 0;
  uint32_t level = 1000;
  uint32_t verdict = verdict_parity;
  uint32_t first_address = 0;  // 0: same as address
};

// Hands a frame to the table as the decoder would, looking its slot up.
void track(adsb_parser &p, const frame_spec &f) {
  static const frame_bytes bytes = df17(0x010203);
  frame_hand_off h{};
  h.verdict = f.verdict;
  h.slot = find_address(p, f.address);
  h.df = f.df;
  h.residual = f.residual;
  h.address = f.address;
  h.first_address = f.first_address ? f.first_address : f.address;
  h.fixed_bits = f.fixed_bits;
  h.frame_len = f.df >= 16 ? 14 : 7;
  h.level = f.level;
  h.timestamp = f.timestamp;
  h.frame = bytes.data();
  track_frame(p, h);
}

uint32_t score_of(const adsb_parser &p, uint32_t address) {
  const int32_t s = find_address(p, address);
  return s == no_slot ? 0 : p.scores[s];
}

TEST(AddressTable, ConfirmationAtLevelFour) {
  auto p = make_parser({.chip_samples = 12, .confirm_level = 4});
  track(*p, {17, 0xAAAA01, 1000});
  EXPECT_EQ(queue_of(*p).size(), 1u) << "one clean DF 17 confirms and is delivered";
  EXPECT_EQ(p->tracked_count, 1u);

  track(*p, {11, 0xBBBB02, 2000});
  EXPECT_EQ(queue_of(*p).size(), 1u) << "a lone DF 11 earns 56 of 112";
  track(*p, {11, 0xBBBB02, 3000});
  EXPECT_EQ(queue_of(*p).size(), 2u) << "the second DF 11 confirms";
  EXPECT_EQ(p->tracked_count, 2u);
}

TEST(AddressTable, DuplicateWindow) {
  // Threshold 56 keeps the slot unconfirmed while the window is exercised.
  auto p = make_parser({.chip_samples = 10, .confirm_level = 3, .accept_weak = 1});
  const uint32_t a = 0x00C0DE;
  track(*p, {11, a, 1000, 1});  // repaired: 28 points
  track(*p, {11, a, 1010, 0});  // clean decode of the same reply, one chip on
  EXPECT_EQ(score_of(*p, a), 56u) << "the repeat adds only its improvement";

  auto q = make_parser({.chip_samples = 10, .confirm_level = 4});
  track(*q, {11, a, 1000, 0, 0, 500});
  track(*q, {11, a, 1010, 0, 0, 500});  // equal points, equal level: nothing
  EXPECT_EQ(q->last_level, 500u);
  track(*q, {11, a, 1008, 0, 0, 600});  // equal points, higher level: window moves
  EXPECT_EQ(score_of(*q, a), 56u);
  EXPECT_EQ(q->last_time, 1008u);
  EXPECT_EQ(q->last_level, 600u);
  track(*q, {11, a, 1018, 0, 0, 100});  // exactly one chip on: still a repeat
  EXPECT_EQ(score_of(*q, a), 56u);
  track(*q, {11, a, 1019, 0, 0, 100});  // one sample later: counts in full
  EXPECT_EQ(score_of(*q, a), 112u);
}

TEST(AddressTable, FramesEarlierThanTheWindowAreRepeats) {
  // The window's reference is the last scored frame; a frame stamped before
  // it (the counter moved back) improves on it at most, as a later repeat.
  const uint32_t a = 0x00C0DE;
  for (const uint64_t back : {uint64_t{1}, uint64_t{500}, uint64_t{1} << 40}) {
    SCOPED_TRACE(back);
    auto p = make_parser({.chip_samples = 10, .confirm_level = 4});
    const uint64_t t = (uint64_t{1} << 41) + 1000;
    track(*p, {11, a, t, 0, 0, 500});
    track(*p, {11, a, t - back, 0, 0, 500});  // equal points: nothing
    EXPECT_EQ(score_of(*p, a), 56u);
    EXPECT_EQ(p->last_time, t);
    track(*p, {17, a, t - back, 0, 0, 400});  // 112 points improve by 56
    EXPECT_EQ(score_of(*p, a), 112u);
    EXPECT_EQ(p->last_time, t - back);
    EXPECT_EQ(p->tracked_count, 1u);
  }
}

TEST(RepeatWindow, SignedDistanceFromTheReference) {
  constexpr uint64_t top = ~uint64_t{0};
  constexpr uint32_t s = 12;
  struct row {
    uint64_t timestamp, reference;
    bool repeat;
  };
  const row rows[] = {
      {999, 1000, true},                          // earlier by one
      {1000 - (uint64_t{1} << 40), 1000, true},   // earlier by 2^40, across 0
      {(uint64_t{1} << 50), (uint64_t{1} << 50) + (uint64_t{1} << 40), true},
      {1000, 1000, true},                         // equal
      {1000 + s, 1000, true},                     // one chip on
      {1000 + s + 1, 1000, false},                // one sample more
      {top, top - 2, true},                       // the window crosses 2^64 ...
      {s - 3, top - 2, true},                     // ... and ends past it
      {s - 2, top - 2, false},                    // one past the wrapped end
      {top, 5, true},                             // 6 before the reference, across 0
  };
  for (const row &r : rows) {
    EXPECT_EQ(within_one_chip(r.timestamp, r.reference, s), r.repeat)
        << r.timestamp << " against " << r.reference;
  }
}

TEST(AddressTable, WeakEvidence) {
  const uint32_t a = 0x3C6586;
  for (const uint8_t accept : {uint8_t{0}, uint8_t{1}}) {
    auto p = make_parser({.chip_samples = 6, .confirm_level = 10, .accept_weak = accept});
    track(*p, {11, a, 100, 0, 37});
    EXPECT_EQ(score_of(*p, a), accept ? 28u : 0u);
    EXPECT_EQ(find_address(*p, a) != no_slot, accept == 1) << "refused evidence claims nothing";
    // A repair that changed the address field is weak too.
    track(*p, {17, 0x3C6587, 1000, 1, 0, 1000, verdict_parity, 0x3C6507});
    EXPECT_EQ(score_of(*p, 0x3C6587), accept ? 28u : 0u);
  }
}

TEST(AddressTable, KnownFramesAreDeliveredButNeverRefresh) {
  auto p = make_parser({.chip_samples = 12, .timeout_s = 1, .confirm_level = 1});
  const uint32_t a = 0x445566;
  track(*p, {17, a, 100});
  age_addresses(*p, 240 * 60000);  // 0.6 s
  track(*p, {20, a, 200, 0, a, 1000, verdict_known});
  EXPECT_EQ(queue_of(*p).size(), 2u);
  age_addresses(*p, 240 * 40000);  // 1.0 s in all: survives (equal to limit)
  EXPECT_NE(find_address(*p, a), no_slot);
  age_addresses(*p, 240);
  EXPECT_EQ(find_address(*p, a), no_slot) << "only the known frames since: expired";
  EXPECT_EQ(p->tracked_count, 0u);
}

TEST(AddressTable, EvictionOfTheOldest) {
  auto p = make_parser({.chip_samples = 12, .confirm_level = 1});
  // Twelve addresses of bucket 0x42, claimed in three blocks.
  uint64_t t = 0;
  for (uint32_t i = 0; i < 12; ++i) {
    track(*p, {17, (i + 1) << 8 | 0x42, t += 1000});
    if (i == 3 || i == 7) age_addresses(*p, 240 * 5);
  }
  EXPECT_EQ(p->tracked_count, 12u);
  track(*p, {17, 0xFF0042, t += 1000});
  EXPECT_EQ(find_address(*p, 0x000142), no_slot) << "the oldest, lowest-indexed goes";
  EXPECT_NE(find_address(*p, 0x000242), no_slot);
  EXPECT_EQ(p->tracked_count, 12u) << "one confirmed out, one in";

  // All ages equal: the bucket's first slot goes.
  auto q = make_parser({.chip_samples = 12, .confirm_level = 1});
  for (uint32_t i = 0; i < 13; ++i) track(*q, {17, (i + 1) << 8 | 0x07, 1000 * (i + 1)});
  EXPECT_EQ(q->addresses[0x07 * 12], 0x000D07u);
}

TEST(AddressTable, ExpiryAndAgeing) {
  auto p = make_parser({.chip_samples = 6, .timeout_s = 0, .confirm_level = 0});
  track(*p, {17, 0x111111, 100});
  EXPECT_EQ(p->tracked_count, 1u) << "threshold 0 confirms on claim";
  age_addresses(*p, 119);
  EXPECT_NE(find_address(*p, 0x111111), no_slot) << "shorter than 10 us ages nothing";
  age_addresses(*p, 120);
  EXPECT_EQ(find_address(*p, 0x111111), no_slot) << "timeout 0 expires at the first unit";
  EXPECT_EQ(p->tracked_count, 0u);
}

// Lookups stay exact while slots are claimed, evicted and expired across
// blocks: every held address is found in its own slot, every freed one
// is not.
TEST(AddressTable, LookupsFollowClaimsEvictionsAndExpiry) {
  auto p = make_parser({.chip_samples = 6, .timeout_s = 1, .confirm_level = 1});
  std::vector<uint32_t> claimed;
  uint64_t t = 0;
  for (uint32_t block = 0; block < 40; ++block) {
    // Buckets 0x10..0x13 overflow and evict; the others fill slowly.
    for (uint32_t i = 0; i < 30; ++i) {
      const uint32_t address = (block * 30 + i + 1) << 8 | (i % 2 == 0 ? 0x10 + i % 4 : 0x80 + i);
      track(*p, {17, address, t += 1000});
      claimed.push_back(address);
    }
    age_addresses(*p, block % 8 == 7 ? 120 * 100000 : 1200);  // now and then a whole second
    for (const uint32_t address : claimed) {
      int32_t held = no_slot;
      for (uint32_t s = 0; s < table_slots; ++s) {
        if (p->addresses[s] == address) held = static_cast<int32_t>(s);
      }
      ASSERT_EQ(find_address(*p, address), held) << block << " " << address;
    }
  }
}

TEST(AddressTable, AgesSaturate) {
  auto p = make_parser({.chip_samples = 12, .timeout_s = 42949, .confirm_level = 0});
  track(*p, {17, 0x222222, 100});
  const int32_t s = find_address(*p, 0x222222);
  p->ages[s] = 4294900000u - 100;
  age_addresses(*p, 0xFFFFFFFFu);  // adds 17895697 units
  EXPECT_EQ(p->ages[s], 0xFFFFFFFFu);
  EXPECT_EQ(find_address(*p, 0x222222), no_slot) << "a saturated age is past every limit";
}

TEST(OutputQueue, MergesWithinOneChipOfTheTail) {
  auto p = make_parser({.chip_samples = 10, .confirm_level = 0});
  const frame_bytes f14 = df17(0x000001), f7 = df11(0x000002, 0);
  enqueue_message(*p, f14.data(), 14, 1, 500, 1000);
  enqueue_message(*p, f7.data(), 7, 2, 400, 1010);   // weaker, within a chip: dropped
  enqueue_message(*p, f7.data(), 7, 2, 500, 1005);   // equal: dropped
  EXPECT_EQ(queue_of(*p).size(), 1u);
  enqueue_message(*p, f7.data(), 7, 2, 900, 1010);   // stronger 7-byte replaces 14-byte
  auto q = queue_of(*p);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].data.size(), 7u);
  EXPECT_EQ(q[0].address, 2u);
  EXPECT_EQ(q[0].timestamp, 1010u);
  enqueue_message(*p, f14.data(), 14, 3, 100, 1021);  // one past the new tail's chip
  EXPECT_EQ(queue_of(*p).size(), 2u);
}

TEST(OutputQueue, AFrameEarlierThanTheTailIsARepeat) {
  auto p = make_parser({.chip_samples = 10, .confirm_level = 0});
  const frame_bytes f14 = df17(0x000001), f7 = df11(0x000002, 0);
  enqueue_message(*p, f14.data(), 14, 1, 500, 5000);
  enqueue_message(*p, f7.data(), 7, 2, 400, 4800);  // earlier and weaker: dropped
  auto q = queue_of(*p);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].address, 1u);
  enqueue_message(*p, f7.data(), 7, 2, 900, 4800);  // earlier and stronger: replaces
  q = queue_of(*p);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].address, 2u);
  EXPECT_EQ(q[0].timestamp, 4800u);
  EXPECT_EQ(q[0].data.size(), 7u);
}

}  // namespace
}  // namespace trevanix
