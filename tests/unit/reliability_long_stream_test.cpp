// Long streams: the 64-bit counter carried past 2^32 and around 2^64 by
// adsb_parser_advance, with replies before and after; and hours of signal
// at the edge of the timeout, where ages saturate and addresses expire.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "api/parser.h"
#include "reliability_stream.h"
#include "track/address_table.h"

namespace trevanix::reliability {
namespace {

constexpr uint8_t rates[] = {6, 10, 12};

// Deliveries with their timestamps taken relative to `base` (mod 2^64).
std::vector<delivery> relative_to(std::vector<delivery> d, uint64_t base) {
  for (auto &x : d) x.timestamp -= base;
  return d;
}

// One segment of replies, fed in one call after the counter was moved to
// `base`; what it delivers, relative to base.
struct segment_feed {
  adsb_parser *parser;
  std::vector<delivery> *out;
  std::vector<delivery> feed(const std::vector<uint16_t> &segment, uint64_t base) {
    adsb_parser_advance(parser, base - adsb_parser_get_timestamp(parser));
    EXPECT_EQ(adsb_parser_get_timestamp(parser), base);
    out->clear();
    adsb_parser_process(parser, segment.data(), static_cast<uint32_t>(segment.size()));
    EXPECT_EQ(adsb_parser_get_timestamp(parser), base + segment.size());
    return relative_to(*out, base);
  }
};

std::vector<uint16_t> three_replies(uint32_t s) {
  return stream_of(s, {render::extended_squitter(0x4CA2D7, 0x58B9838D5E0B2Aull),
                       render::all_call_reply(0x3C6589), render::extended_squitter(0xA0B1C2, 7)},
                   400 * s);
}

// Feeds the segment at each base in turn; each must deliver what the
// segment delivers at base 0, shifted by the base.
void expect_exact_shifts(uint8_t s, const std::vector<uint64_t> &backs_from_2to64) {
  const auto segment = three_replies(s);
  std::vector<delivery> got;
  adsb_parser *p = recording_parser(s, got, 2, 0);
  segment_feed f{p, &got};
  const auto reference = f.feed(segment, 0);
  ASSERT_EQ(reference.size(), 3u) << "S " << int{s};
  for (uint64_t back : backs_from_2to64) {
    EXPECT_EQ(f.feed(segment, 0 - back), reference) << "S " << int{s} << ", 2^64 - " << back;
  }
  adsb_parser_delete(p);
}

TEST(ReliabilityLongStream, TimestampsShiftExactlyPast2To32AndNear2To64) {
  for (uint8_t s : rates) {
    const uint64_t size = three_replies(s).size();
    const uint64_t two32 = uint64_t{1} << 32;
    // Just below 2^32 (the replies past it), just above; the counter
    // wrapping inside the carried tail, before the first reply; and at
    // the end of the segment, after the last.
    expect_exact_shifts(s, {0 - (two32 - 7), 0 - (two32 + 12345), 100, uint64_t{240} * s, size, size + 1});
  }
}

// The counter wrapping between the repeats of one reply, or between two
// replies of one call: the repeat merge and the duplicate window must
// compare timestamps modulo 2^64 (by their difference), or the replies
// after the wrap are lost to the one before.
TEST(ReliabilityLongStream, RepliesAcrossTheWrapOf2To64) {
  for (uint8_t s : rates) {
    const uint64_t first_stamp = [&] {
      std::vector<delivery> got;
      adsb_parser *p = recording_parser(s, got, 2, 0);
      const auto segment = three_replies(s);
      adsb_parser_process(p, segment.data(), static_cast<uint32_t>(segment.size()));
      adsb_parser_delete(p);
      return got.empty() ? 0 : got[0].timestamp;
    }();
    ASSERT_GT(first_stamp, 0u);
    expect_exact_shifts(s, {3 * first_stamp / 2, first_stamp - uint64_t{s}, first_stamp - 1, first_stamp,
                            first_stamp + 1, first_stamp + s, first_stamp + s + 1});
  }

  // Two aircraft, each confirmed by its first clean DF 17 (confirm_level
  // 4: 112 points), the counter wrapping between their replies.
  for (uint8_t s : rates) {
    const auto segment = stream_of(s, {render::extended_squitter(0x4CA2D7, 1),
                                       render::extended_squitter(0x3C6589, 2)},
                                   400 * s);
    std::vector<delivery> ref_got, got;
    adsb_parser *ref = recording_parser(s, ref_got, 2, 4);
    adsb_parser_process(ref, segment.data(), static_cast<uint32_t>(segment.size()));
    ASSERT_EQ(ref_got.size(), 2u);
    adsb_parser_delete(ref);

    adsb_parser *p = recording_parser(s, got, 2, 4);
    const uint64_t base = 0 - (ref_got[0].timestamp + 200 * s);
    adsb_parser_advance(p, base);
    adsb_parser_process(p, segment.data(), static_cast<uint32_t>(segment.size()));
    EXPECT_EQ(relative_to(got, base), ref_got) << "S " << int{s};
    EXPECT_EQ(adsb_parser_get_tracked_count(p), 2u) << "S " << int{s};
    adsb_parser_delete(p);
  }
}

// 20 * S samples per 10 us unit.
uint32_t units_of(uint64_t samples, uint32_t s) { return static_cast<uint32_t>(samples / (20 * s)); }

TEST(ReliabilityLongStream, AddressExpiresExactlyAtTheTimeoutAfterLongQuiet) {
  // One second of timeout at S = 6 is 100000 units, 12 million samples of
  // quiet signal after the reply.
  constexpr uint8_t s = 6;
  const auto segment = stream_of(s, {render::extended_squitter(0x4CA2D7, 3)}, 400 * s);
  std::vector<delivery> got;
  adsb_parser *p = recording_parser(s, got, 2, 1, 1);
  adsb_parser_process(p, segment.data(), static_cast<uint32_t>(segment.size()));
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(adsb_parser_get_tracked_count(p), 1u);
  uint32_t age = units_of(segment.size(), s);

  // Blocks shorter than one unit never age anything.
  const std::vector<uint16_t> quiet(240000, 2048);
  for (int i = 0; i < 5000; ++i) adsb_parser_process(p, quiet.data(), 20 * s - 1);
  EXPECT_EQ(adsb_parser_get_tracked_count(p), 1u);

  // Long blocks up to an age of exactly the limit: still tracked.
  const uint32_t limit = 100000;
  while (age + units_of(quiet.size(), s) <= limit) {
    adsb_parser_process(p, quiet.data(), static_cast<uint32_t>(quiet.size()));
    age += units_of(quiet.size(), s);
  }
  const uint32_t rest = (limit - age) * 20 * s;
  adsb_parser_process(p, quiet.data(), rest + 20 * s - 1);
  EXPECT_EQ(adsb_parser_get_tracked_count(p), 1u);
  // One unit more expires it.
  adsb_parser_process(p, quiet.data(), 20 * s);
  EXPECT_EQ(adsb_parser_get_tracked_count(p), 0u);

  // Heard again, it is a new address: confirmed again by its reply.
  got.clear();
  adsb_parser_process(p, segment.data(), static_cast<uint32_t>(segment.size()));
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(adsb_parser_get_tracked_count(p), 1u);
  adsb_parser_delete(p);
}

TEST(ReliabilityLongStream, AgesSaturateAtTheLongestTimeouts) {
  // Hours of ageing, driven through age_addresses with the longest blocks
  // (2^32 - 1 samples each, almost six minutes at S = 6). The largest
  // limit a timeout can give is a little below 2^32 - 1 (timeout_s *
  // 100000 wraps above 42949 s); an age that would pass 2^32 - 1 in one
  // step saturates and so expires instead of wrapping to a small age.
  constexpr uint8_t s = 6;
  uint32_t best_timeout = 0, best_limit = 0;
  for (uint32_t t = 1; t < 200000; ++t) {
    const uint32_t limit = t * 100000u;
    if (limit > best_limit) best_limit = limit, best_timeout = t;
  }
  ASSERT_GT(best_limit, std::numeric_limits<uint32_t>::max() - units_of(0xFFFFFFFFu, s));

  for (uint32_t timeout : {42949u, best_timeout}) {
    std::vector<delivery> got;
    adsb_parser *p = recording_parser(s, got, 2, 1, timeout);
    const uint32_t limit = timeout * 100000u;
    const int32_t slot = claim_slot(p->table, 0x4CA2D7);
    p->table.scores[slot] = 28;
    ++p->table.tracked_count;
    uint64_t hours_in_samples = 0;
    while (p->table.addresses[slot] != 0) {
      const uint32_t before = p->table.ages[slot];
      age_addresses(p->table, 0xFFFFFFFFu);
      hours_in_samples += 0xFFFFFFFFu;
      if (p->table.addresses[slot] == 0) {
        // Expired at the first step past the limit, never later.
        EXPECT_GT(uint64_t{before} + units_of(0xFFFFFFFFu, s), limit) << "timeout " << timeout;
        EXPECT_EQ(p->table.ages[slot], std::min<uint64_t>(uint64_t{before} + units_of(0xFFFFFFFFu, s),
                                                    std::numeric_limits<uint32_t>::max()))
            << "timeout " << timeout;
      } else {
        EXPECT_LE(p->table.ages[slot], limit);
        EXPECT_GT(p->table.ages[slot], before);
      }
      ASSERT_LT(hours_in_samples, uint64_t{1} << 40) << "never expired, timeout " << timeout;
    }
    EXPECT_EQ(adsb_parser_get_tracked_count(p), 0u);
    EXPECT_GT(hours_in_samples / (12'000'000ull * 3600), 10u) << "hours of signal";
    adsb_parser_delete(p);
  }
}

}  // namespace
}  // namespace trevanix::reliability
