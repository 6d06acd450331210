/*
 * Checks the fraction that parser creation derives from the detection threshold, and other values
 * that depend on the chip rate. One suite creates a parser per table row and reads the fraction
 * back from its detector, while a smaller test calls the search directly. The last test covers
 * buffer lengths, alignment and the refused rate. Parsers are created without a callback and
 * deleted in the test that made them.
 */
#include "frontend/ratio_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "api/parser.h"
#include "trevanix.h"

namespace trevanix {
namespace {

struct ratio_case {
  uint8_t chip_samples;
  float threshold;
  uint32_t num;
  uint32_t den;
};

// Printed by value, so that no padding byte is read.
void PrintTo(const ratio_case &c, std::ostream *os) {
  *os << "S=" << int(c.chip_samples) << " threshold " << c.threshold << " -> " << c.num << "/" << c.den;
}

class RatioSearch : public ::testing::TestWithParam<ratio_case> {};

TEST_P(RatioSearch, CreationStoresTheFractionTheWalkFinds) {
  const ratio_case c = GetParam();
  adsb_parser *p = adsb_parser_create(c.chip_samples, 60, 0, c.threshold, 1, 0, nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->detector.ratio_num, c.num);
  EXPECT_EQ(p->detector.ratio_den, c.den);
  adsb_parser_delete(p);
}

constexpr float inf = std::numeric_limits<float>::infinity();

// The rows imply a target of threshold + 3 at 6 samples per chip and threshold + 2 at 10 and 12:
// 0.1 at 6 aims at 3.1, hence 31/10. A target below zero, such as -4 + 3 = -1, ends at 1/1000.
INSTANTIATE_TEST_SUITE_P(
    Examples, RatioSearch,
    ::testing::Values(ratio_case{12, 3.0f, 5, 1}, ratio_case{12, 0.5f, 5, 2},
                      ratio_case{10, 0.0f, 2, 1}, ratio_case{6, 0.1f, 31, 10},
                      ratio_case{6, 0.333f, 10, 3}, ratio_case{6, -4.0f, 1, 1000},
                      // a rate without a detector aims at threshold + 1
                      ratio_case{8, 1.0f, 2, 1},
                      // nothing beats 2^32: the last fraction examined stays
                      ratio_case{12, std::numeric_limits<float>::quiet_NaN(), 1000, 1},
                      ratio_case{12, inf, 1000, 1}, ratio_case{12, -inf, 1, 1000},
                      ratio_case{12, 1e10f, 1000, 1}, ratio_case{12, -1e10f, 1, 1000}));

TEST(RatioSearch, StopsAtTheFirstFractionWithinOneHundredth) {
  // 3.1 is reached at 31/10 after walking 40 fractions; a target a hair
  // above a fraction keeps the first one met, not a later closer one.
  EXPECT_EQ(search_ratio(3.1f).num, 31u);
  // The target is about 3.3383; 10/3 lies 0.005 below it, inside the 0.01 tolerance, so the walk
  // ends there.
  const ratio r = search_ratio(10.0f / 3.0f + 0.005f);
  EXPECT_EQ(r.num, 10u);
  EXPECT_EQ(r.den, 3u);
}

TEST(Creation, DerivedValuesByRate) {
  struct derived {
    uint8_t s;
    uint32_t mag_len, ring_span;
  };
  // In each row ring_span is the larger of mag_len and the fixed dc_len of 6, plus one: 9 gives
  // 10, but 3 gives 7.
  for (const derived d : {derived{6, 3, 7}, derived{10, 7, 8}, derived{12, 9, 10},
                          derived{8, 6, 7}, derived{1, 0, 7}, derived{24, 20, 21}}) {
    adsb_parser *p = adsb_parser_create(d.s, 60, 0, 0.0f, 1, 0, nullptr, nullptr);
    ASSERT_NE(p, nullptr) << int(d.s);
    EXPECT_EQ(p->conditioner.mag_len, d.mag_len) << int(d.s);
    EXPECT_EQ(p->conditioner.ring_span, d.ring_span) << int(d.s);
    EXPECT_EQ(p->conditioner.dc_len, 6u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p->detector.carry_window) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p->conditioner.raw_history) % 32, 0u);
    adsb_parser_delete(p);
  }
  // Zero samples per chip is refused with null, whereas 1 is accepted above even though its
  // mag_len is 0.
  EXPECT_EQ(adsb_parser_create(0, 60, 0, 0.0f, 1, 0, nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace trevanix
