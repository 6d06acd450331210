// The table's ageing on each vector path (the plain twin and, where the
// CPU has it, AVX2) against the plain formula, over random tables:
// held and free slots in every pattern, ages near saturation and the limit,
// scores around the threshold.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/vector_path.h"
#include "parser_fixture.h"
#include "track/address_table.h"

namespace trevanix {
namespace {

using namespace trevanix::testing;

struct table_copy {
  std::vector<uint32_t> addresses, ages;
  uint32_t tracked;
};

// Works out the expected result on copies, leaving the parser's table as it was. Scores are read
// from the live table, so this runs before age_addresses. Free slots keep their ages, and an
// expired slot keeps the age that expired it.
table_copy plain_aged(const adsb_parser &p, uint32_t count) {
  table_copy t{std::vector<uint32_t>(p.table.addresses, p.table.addresses + table_slots),
               std::vector<uint32_t>(p.table.ages, p.table.ages + table_slots), p.table.tracked_count};
  // Division drops part units: at S = 6 a unit is 120 samples, so 119 add nothing and 120 add 1.
  const uint32_t increment = count / (20 * p.chip_samples);
  const uint32_t limit = p.table.timeout_s * 100000u;
  for (uint32_t i = 0; i < table_slots; ++i) {
    if (t.addresses[i] == 0) continue;
    const uint64_t age = uint64_t{t.ages[i]} + increment;
    t.ages[i] = age > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(age);
    if (t.ages[i] > limit) {
      t.addresses[i] = 0;
      // Only addresses whose score reached the threshold were counted as tracked, so only those
      // lower the count.
      if (p.table.scores[i] >= confirm_threshold(p.table)) --t.tracked;
    }
  }
  return t;
}

// Slots held with the given chance.
void fill_randomly(adsb_parser &p, std::mt19937 &rng, uint32_t held_in_256) {
  for (uint32_t i = 0; i < table_slots; ++i) {
    const bool held = rng() % 256 < held_in_256;
    const uint32_t bucket = i / bucket_slots;
    // The upper part is 1 to 3, so a held slot is nonzero even in bucket 0; zero marks a free
    // slot.
    p.table.addresses[i] = held ? (static_cast<uint32_t>(rng() % 3 + 1) << 8 | bucket) : 0;
    switch (rng() % 4) {
      case 0: p.table.ages[i] = 0xFFFFFFFFu - static_cast<uint32_t>(rng() % 1000); break;
      case 1: p.table.ages[i] = p.table.timeout_s * 100000u - static_cast<uint32_t>(rng() % 100); break;
      default: p.table.ages[i] = static_cast<uint32_t>(rng()); break;
    }
    const uint32_t threshold = confirm_threshold(p.table);
    p.table.scores[i] = rng() % 2 == 0 ? threshold - 1 + static_cast<uint32_t>(rng() % 3)
                                 : static_cast<uint32_t>(rng());
  }
  // An arbitrary count is enough, since only the decrements matter; both sides wrap alike if it
  // passes below 0.
  p.table.tracked_count = static_cast<uint32_t>(rng());
}

class TableAgeing : public ::testing::TestWithParam<vector_path> {
 protected:
  void SetUp() override {
    // The call returns the path really in use, which differs from the request where the CPU lacks
    // it.
    if (force_vector_path(GetParam()) != GetParam()) GTEST_SKIP() << "not on this CPU";
  }
  void TearDown() override { release_vector_path(); }
};

TEST_P(TableAgeing, AgeingMatchesThePlainFormula) {
  std::mt19937 rng(2);
  // 119 and 120 lie on either side of one unit at S = 6; the last is the longest block a 32-bit
  // count allows.
  const uint32_t counts[] = {0, 119, 120, 65536, 240 * 60000, 0xFFFFFFFFu};
  for (const uint8_t s : {uint8_t{6}, uint8_t{10}, uint8_t{12}}) {
    // Timeout 0 expires a held address once its age is above 0. 42949 is the last whose limit fits
    // in 32 bits; for 42950 the product wraps to 32704, and both computations must agree on that.
    for (const uint32_t timeout : {0u, 1u, 60u, 42949u, 42950u}) {
      for (const uint8_t confirm : {uint8_t{0}, uint8_t{2}}) {
        auto p = make_parser({.chip_samples = s, .timeout_s = timeout, .confirm_level = confirm});
        for (const uint32_t held : {0u, 3u, 100u, 256u}) {
          for (const uint32_t count : counts) {
            fill_randomly(*p, rng, held);
            const table_copy want = plain_aged(*p, count);
            age_addresses(p->table, count);
            ASSERT_EQ(std::vector<uint32_t>(p->table.ages, p->table.ages + table_slots), want.ages)
                << int{s} << " " << timeout << " " << count;
            ASSERT_EQ(std::vector<uint32_t>(p->table.addresses, p->table.addresses + table_slots), want.addresses)
                << int{s} << " " << timeout << " " << count;
            ASSERT_EQ(p->table.tracked_count, want.tracked) << int{s} << " " << timeout << " " << count;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, TableAgeing, ::testing::Values(vector_path::plain, vector_path::avx2),
                         [](const auto &param) { return std::string(vector_path_name(param.param)); });

}  // namespace
}  // namespace trevanix
