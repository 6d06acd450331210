#include "decode/correct.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <vector>

#include "decode/crc24.h"
#include "decode/shared_tables.h"
#include "parser_fixture.h"

namespace trevanix {
namespace {

using namespace trevanix::testing;

// Lower-bound bisection of a sorted table, at most `cap` halvings: the
// reference the hash indexes are held to. The result is a match only if
// its syndrome equals `value`.
template <typename Entry>
uint32_t find_syndrome(const Entry *table, uint32_t last, uint32_t value, uint32_t cap) {
  uint32_t lo = 0;
  uint32_t hi = last;
  for (uint32_t halvings = 0; lo != hi && halvings < cap; ++halvings) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (value > table[mid].syndrome) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// A clean extended squitter.
constexpr frame_bytes clean_df17 = {0x8D, 0x48, 0x40, 0xD6, 0x20, 0x2C, 0xC3,
                                    0x71, 0xC3, 0x2C, 0xE0, 0x57, 0x60, 0x98};

frame_bytes df11_reply(uint32_t overlay) { return df11(0x4840D6, overlay); }

class Correction : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(build_shared_tables(2)); }
};

TEST_F(Correction, TablesAreSortedDistinctAndSelfConsistent) {
  struct table_view {
    const syndrome_entry *t;
    uint32_t entries, n;
  };
  std::set<uint32_t> singles112;
  for (const table_view v : {table_view{shared_correction.single_table_112, single_112_entries, 112},
                             table_view{shared_correction.single_table_56, single_56_entries, 56}}) {
    for (uint32_t i = 0; i < v.entries; ++i) {
      if (i > 0) {
        EXPECT_LT(v.t[i - 1].syndrome, v.t[i].syndrome);
      }
      EXPECT_NE(v.t[i].syndrome, 0u);
      // Flipping the entry's bit in a clean frame of that size gives back
      // exactly the entry's syndrome, and flipping it back clears it.
      frame_bytes f{};
      flip_bit(f.data(), v.t[i].bit);
      EXPECT_EQ(crc24_syndrome(f.data(), v.n / 8), v.t[i].syndrome);
      flip_bit(f.data(), v.t[i].bit);
      EXPECT_EQ(crc24_syndrome(f.data(), v.n / 8), 0u);
      if (v.n == 112) singles112.insert(v.t[i].syndrome);
      // Parity-field bits have syndromes 0x800000 >> k.
      const uint32_t parity_start = v.n - 24;
      if (v.t[i].bit >= parity_start) {
        EXPECT_EQ(v.t[i].syndrome, 0x800000u >> (v.t[i].bit - parity_start));
      }
    }
  }
  for (uint32_t i = 0; i < pair_112_entries; ++i) {
    const auto &e = shared_correction.pair_table_112[i];
    if (i > 0) {
      EXPECT_LT(shared_correction.pair_table_112[i - 1].syndrome, e.syndrome);
    }
    EXPECT_LT(e.bit1, e.bit2);
    EXPECT_GE(e.bit1, 5);
    EXPECT_LE(e.bit2, 111);
    EXPECT_EQ(singles112.count(e.syndrome), 0u) << "pair syndrome also in the single table";
    frame_bytes f = clean_df17;
    flip_bit(f.data(), e.bit1);
    flip_bit(f.data(), e.bit2);
    EXPECT_EQ(crc24_syndrome(f.data()), e.syndrome);
  }
}

TEST_F(Correction, FindsEveryPresentSyndromeAndRejectsAbsentOnes) {
  for (uint32_t i = 0; i < pair_112_entries; ++i) {
    EXPECT_EQ(find_syndrome(shared_correction.pair_table_112, pair_112_entries - 1, shared_correction.pair_table_112[i].syndrome, 13), i);
  }
  for (uint32_t i = 0; i < single_112_entries; ++i) {
    EXPECT_EQ(find_syndrome(shared_correction.single_table_112, single_112_entries - 1, shared_correction.single_table_112[i].syndrome, 7), i);
  }
  frame_bytes f = clean_df17;
  EXPECT_EQ(correct_single(f.data(), 112), 0u) << "residual 0 is in no table";
  EXPECT_EQ(f, clean_df17);
}

// The repairs look syndromes up by hash: for every value the index must
// answer what the bisection of the sorted table does.
template <typename Entry>
void expect_index_agrees(const syndrome_index &index, const Entry *table, uint32_t entries,
                         uint32_t cap) {
  auto bisection = [&](uint32_t v) {
    const uint32_t i = find_syndrome(table, entries - 1, v, cap);
    return table[i].syndrome == v ? i : no_entry;
  };
  std::vector<uint32_t> values{0, 1, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};
  for (uint32_t i = 0; i < entries; ++i) {
    values.push_back(table[i].syndrome);
    values.push_back(table[i].syndrome ^ 1);
    values.push_back(table[i].syndrome ^ 0x800000);
    values.push_back(table[i].syndrome & 0xFFFF80);
  }
  uint32_t x = 12345;
  for (uint32_t i = 0; i < 200000; ++i) {
    x = x * 1664525u + 1013904223u;
    values.push_back(x >> 8);
  }
  uint32_t hits = 0;
  for (const uint32_t v : values) {
    const uint32_t expected = bisection(v);
    ASSERT_EQ(find_entry(index, v), expected) << std::hex << v;
    hits += expected != no_entry ? 1 : 0;
  }
  EXPECT_GE(hits, entries);
}

TEST_F(Correction, IndexesAnswerAsTheBisectionForAnyValue) {
  expect_index_agrees(shared_correction.single_index_112, shared_correction.single_table_112, single_112_entries, 7);
  expect_index_agrees(shared_correction.single_index_56, shared_correction.single_table_56, single_56_entries, 7);
  expect_index_agrees(shared_correction.pair_index_112, shared_correction.pair_table_112, pair_112_entries, 13);
}

TEST_F(Correction, OneWrongBitOfAnExtendedSquitterAtEveryPosition) {
  for (uint32_t level : {1u, 2u, 3u}) {
    for (uint32_t bit = 5; bit < 112; ++bit) {
      frame_bytes f = flipped(clean_df17, {bit});
      ASSERT_EQ(correct_frame(f.data(), level), 1u) << bit;
      EXPECT_EQ(f, clean_df17) << bit;
    }
  }
}

TEST_F(Correction, RepairOutcomes) {
  // DF 18 and 19 squitters, made clean.
  frame_bytes df18 = clean_df17, df19 = clean_df17;
  df18[0] = 0x90;
  df19[0] = 0x98;
  df18 = with_parity(df18, 14, 0);
  df19 = with_parity(df19, 14, 0);

  struct repair_case {
    const char *name;
    frame_bytes sent;
    frame_bytes received;
    uint32_t level;
    uint32_t result;
    bool restored;  // the repaired frame equals the sent one
  };
  const repair_case cases[] = {
      {"DF bit 3: arrives as DF 19", clean_df17, flipped(clean_df17, {3}), 1, 1, true},
      {"DF bit 4: arrives as DF 16", clean_df17, flipped(clean_df17, {4}), 1, 1, true},
      {"first bit: arrives as DF 1", clean_df17, flipped(clean_df17, {0}), 1, 1, true},
      {"first bit and one more, level 2", clean_df17, flipped(clean_df17, {0, 60}), 2, 2, true},
      {"first bit and one more, level 1", clean_df17, flipped(clean_df17, {0, 60}), 1, 0, false},
      {"DF 18 first bit and one more", df18, flipped(df18, {0, 60}), 2, 0, false},
      {"DF 19 first bit and one more", df19, flipped(df19, {0, 60}), 2, 0, false},
      {"two bits outside the DF field", clean_df17, flipped(clean_df17, {7, 100}), 2, 0, false},
      {"DF 11 overlay 0, bit 5", df11_reply(0), flipped(df11_reply(0), {5}), 1, 1, true},
      {"DF 11 overlay 0, bit 55", df11_reply(0), flipped(df11_reply(0), {55}), 1, 1, true},
      {"DF 11 overlay 37, bit 20", df11_reply(37), flipped(df11_reply(37), {20}), 1, 1, true},
      {"DF 11 overlay 79, bit 48", df11_reply(79), flipped(df11_reply(79), {48}), 1, 1, true},
      {"DF 11 overlay 37, bit 10", df11_reply(37), flipped(df11_reply(37), {10}), 1, 0, false},
      {"DF 11 overlay 37, bit 28", df11_reply(37), flipped(df11_reply(37), {28}), 1, 0, false},
      {"DF 11 overlay 100, bit 20", df11_reply(100), flipped(df11_reply(100), {20}), 1, 0, false},
      {"DF 11 DF bit 2: arrives as DF 15", df11_reply(12), flipped(df11_reply(12), {2}), 1, 1, true},
      {"DF 11 residual 4: last bits", df11_reply(0), df11_reply(4), 1, 1, false},
  };
  for (const auto &c : cases) {
    frame_bytes f = c.received;
    EXPECT_EQ(correct_frame(f.data(), c.level), c.result) << c.name;
    if (c.restored) {
      EXPECT_EQ(f, c.sent) << c.name;
    }
    if (c.result == 0 && (c.received[0] >> 3) != 11) {
      EXPECT_EQ(f, c.received) << c.name << ": touched";
    }
  }
}

TEST_F(Correction, MaskedSearchReachesOnlyPositionsWithLowBitsClear) {
  std::set<uint32_t> reachable;
  for (uint32_t i = 0; i < single_56_entries; ++i) {
    if ((shared_correction.single_table_56[i].syndrome & 0x7F) == 0) reachable.insert(shared_correction.single_table_56[i].bit);
  }
  std::set<uint32_t> expected{19, 20, 21, 22, 23};
  for (uint32_t b = 32; b <= 48; ++b) expected.insert(b);
  EXPECT_EQ(reachable, expected);
}

TEST_F(Correction, DF11ResidualOfOneLastBitClearsIt) {
  for (uint32_t k = 0; k < 7; ++k) {
    frame_bytes f = df11_reply(1u << k);
    ASSERT_EQ(correct_frame(f.data(), 1), 1u) << k;
    EXPECT_EQ(crc24_syndrome(f.data()), 0u) << k;
    EXPECT_EQ(f, df11_reply(0)) << k;
  }
}

TEST_F(Correction, TwoWrongBitsOfExtendedSquittersAtLevelTwo) {
  for (uint32_t b1 = 5; b1 < 112; b1 += 7) {
    for (uint32_t b2 = b1 + 1; b2 < 112; b2 += 11) {
      frame_bytes f = flipped(clean_df17, {b1, b2});
      ASSERT_EQ(correct_frame(f.data(), 2), 0u);
      ASSERT_EQ(f, flipped(clean_df17, {b1, b2})) << "correct_frame left a mark";
      ASSERT_EQ(correct_pair(f.data()), 2u) << b1 << "," << b2;
      EXPECT_EQ(f, clean_df17);
    }
  }
}

// Whether anything of the frame's parity succeeds: the parity tests of
// DF 11 and 17-19, or a repair at either level (on copies).
bool parity_earns(const frame_bytes &f) {
  const uint32_t df = f[0] >> 3u;
  if (df >= 17 && df <= 19 && crc24_syndrome(f.data(), 14) == 0) return true;
  if (df == 11 && crc24_syndrome(f.data(), 7) < 80) return true;
  for (uint32_t level : {1u, 2u}) {
    frame_bytes copy = f;
    if (correct_frame(copy.data(), level) != 0) return true;
  }
  frame_bytes copy = f;
  return df >= 17 && df <= 19 && correct_pair(copy.data()) != 0;
}

TEST_F(Correction, RepairFilterPassesEveryFrameParityCanEarn) {
  // Sent frames of every DF whose parity is clean (or carries an
  // interrogator code), received with up to three wrong bits anywhere: many can be
  // repaired, by a DF-bit trial or a table, and none of those may be
  // filtered out; of the rest most must be (near-valid frames with three
  // probes pass more often than noise does).
  std::mt19937 rng(31);
  uint32_t earned = 0, filtered = 0, missed = 0;
  for (uint32_t n = 0; n < 200000; ++n) {
    frame_bytes f;
    for (auto &b : f) b = static_cast<uint8_t>(rng());
    const uint32_t length = frame_length(f[0]);
    // DF 11 replies may carry an interrogator code, accepted below 80.
    const bool coded = (f[0] >> 3u) == 11 && rng() % 2 == 0;
    f = with_parity(f, length, coded ? static_cast<uint32_t>(rng() % 100) : 0u);
    const auto wrong = static_cast<uint32_t>(rng() % 4);
    for (uint32_t k = 0; k < wrong; ++k) {
      // Often a DF bit, which moves the frame between formats.
      const auto bit = static_cast<uint32_t>(rng() % 3 == 0 ? rng() % 5 : rng() % 112);
      f = flipped(f, {bit});
    }
    const bool may = parity_may_verify(f.data());
    if (parity_earns(f)) {
      ++earned;
      ASSERT_TRUE(may) << n;
    } else {
      (may ? missed : filtered) += 1;
    }
  }
  EXPECT_GT(earned, 10000u);
  EXPECT_GT(filtered, 5 * missed);
}

TEST_F(Correction, RepairFilterFollowsEachFormatsRepairs) {
  // Each way to a verdict through parity, and frames one bit away from
  // none of them.
  frame_bytes df19 = clean_df17;
  df19[0] = 0x98;
  df19 = with_parity(df19, 14, 0);
  frame_bytes df11_as_27 = df11_reply(5);  // bit 0 wrong: DF 27, read long
  df11_as_27 = flipped(df11_as_27, {0});
  struct filter_case {
    const char *name;
    frame_bytes frame;
    bool may;
  };
  const filter_case cases[] = {
      {"clean DF 17", clean_df17, true},
      {"DF 17, one wrong bit", flipped(clean_df17, {77}), true},
      {"DF 17, two wrong bits", flipped(clean_df17, {9, 111}), true},
      {"DF 17 as DF 1", flipped(clean_df17, {0}), true},
      {"DF 17 as DF 1, one more wrong bit", flipped(clean_df17, {0, 40}), true},
      {"DF 17 as DF 21", flipped(clean_df17, {2}), true},
      {"DF 19 as DF 27", flipped(df19, {1}), true},
      {"DF 11, interrogator code 79", df11_reply(79), true},
      {"DF 11, one wrong bit", flipped(df11_reply(0), {30}), true},
      {"DF 11, code 37 and one wrong bit", flipped(df11_reply(37), {40}), true},
      {"DF 11 as DF 27", df11_as_27, true},
      {"DF 11 as DF 9", flipped(df11_reply(3), {3}), true},
      {"DF 11 as DF 10", flipped(df11_reply(3), {4}), true},
      {"DF 11 as DF 15", flipped(df11_reply(3), {2}), true},
      {"DF 4 (address parity only)", address_parity(4, 0x4840D6), false},
      {"DF 20 (address parity only)", address_parity(20, 0x4840D6), false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(parity_earns(c.frame), c.may) << c.name;
    EXPECT_EQ(parity_may_verify(c.frame.data()), c.may) << c.name;
  }
}

TEST_F(Correction, RepairFilterTurnsAwayNoise) {
  // Random bytes under a given DF: the share that passes grows with the
  // probes the format makes and with the map they read (the two-bit
  // syndromes only for a squitter's own residual).
  struct noise_case {
    uint32_t df;
    double most;  // share passing at most
  };
  const noise_case cases[] = {{22, 0.01}, {9, 0.01}, {1, 0.01}, {11, 0.01}, {27, 0.02},
                              {16, 0.02}, {17, 0.06}, {19, 0.065}, {20, 0.0}};
  std::mt19937 rng(47);
  for (const auto &c : cases) {
    uint32_t passed = 0;
    constexpr uint32_t frames = 100000;
    for (uint32_t n = 0; n < frames; ++n) {
      frame_bytes f;
      for (auto &b : f) b = static_cast<uint8_t>(rng());
      f[0] = static_cast<uint8_t>(c.df << 3 | (f[0] & 7));
      passed += parity_may_verify(f.data()) ? 1u : 0u;
    }
    EXPECT_LE(passed, static_cast<uint32_t>(c.most * frames)) << "DF " << c.df;
  }
}

TEST_F(Correction, AKnownResidualGivesTheSameRepairAndTrialsAreJudgedAlike) {
  // Frames of every DF, clean or with one to three wrong bits (some in the
  // DF field, which can change the length), and random ones: the residual
  // handed in stands for the one of the announced length.
  std::mt19937 rng(11);
  const frame_bytes clean[] = {clean_df17, df11_reply(0), df11_reply(37), address_parity(20, 0x4840D6),
                               address_parity(16, 0x4840D6)};
  uint32_t repaired = 0;
  for (uint32_t round = 0; round < 20000; ++round) {
    frame_bytes f;
    if (round % 2 == 0) {
      for (auto &byte : f) byte = static_cast<uint8_t>(rng());
    } else {
      f = clean[rng() % std::size(clean)];
      for (uint32_t n = rng() % 4; n != 0; --n) flip_bit(f.data(), static_cast<uint32_t>(rng() % 112));
    }
    if (round % 3 == 0) f[0] = static_cast<uint8_t>((round / 3 % 32) << 3 | (f[0] & 7));
    const uint32_t level = round % 3;
    frame_bytes want = f, got = f;
    const uint32_t flips = correct_frame(want.data(), level);
    ASSERT_EQ(correct_frame_with_residual(got.data(), level, crc24_syndrome(f.data())), flips) << round;
    ASSERT_EQ(got, want) << round;
    repaired += flips != 0;
    // Outside DF 11 and 17-19 a repair is the DF-bit trials alone, whose
    // tests a_trial_verifies makes without the frame.
    const uint32_t df = f[0] >> 3u;
    if (df != 11 && (df < 17 || df > 19)) {
      ASSERT_EQ(a_trial_verifies(df, level, crc24_syndrome(f.data(), 7), crc24_syndrome(f.data(), 14)), flips != 0)
          << round;
    }
    if (flips == 0 && (f[0] & 0x80) != 0) {
      ASSERT_EQ(correct_pair_with_residual(got.data(), crc24_syndrome(f.data(), 14)), correct_pair(want.data()))
          << round;
      ASSERT_EQ(got, want) << round;
    }
  }
  EXPECT_GT(repaired, 1000u);
}

}  // namespace
}  // namespace trevanix
