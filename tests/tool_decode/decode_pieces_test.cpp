// The decode command's pure pieces, where the edge cases are easier to
// reach than through the binary: the repeat holdback's rule at its limits,
// the 12 MHz conversion at the extremes of the sample counter, the signal
// byte, Beast escaping, and the rate check's pulse test against its rule in
// doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "decode/frame_format.h"
#include "decode/pulse_test.h"
#include "decode/repeat_holdback.h"

namespace trevanix::tool {
namespace {

decoded_frame frame(uint64_t timestamp, uint16_t level, uint8_t first_byte = 0x8D) {
  decoded_frame f;
  f.length = 14;
  f.data[0] = first_byte;
  f.level = level;
  f.timestamp = timestamp;
  return f;
}

// Feeds calls of frames through the holdback; returns the timestamps let out.
std::vector<uint64_t> through_holdback(unsigned chip_samples, const std::vector<std::vector<decoded_frame>> &calls) {
  repeat_holdback h;
  h.chip_samples = chip_samples;
  std::vector<uint64_t> out;
  auto take = [&](const std::optional<decoded_frame> &f) {
    if (f) out.push_back(f->timestamp);
  };
  for (const auto &call : calls) {
    for (const auto &f : call) take(holdback_offer(h, f));
    take(holdback_end_call(h));
  }
  take(holdback_release(h));
  return out;
}

TEST(RepeatHoldback, MergesAcrossACallBoundaryByTheDecodersRule) {
  struct Case {
    const char *name;
    std::vector<std::vector<decoded_frame>> calls;
    std::vector<uint64_t> expected;
  };
  const std::vector<Case> cases = {
      {"exactly one chip later and stronger replaces", {{frame(1000, 50)}, {frame(1012, 60)}}, {1012}},
      {"one chip later and weaker is dropped", {{frame(1000, 50)}, {frame(1012, 40)}}, {1000}},
      {"equal level keeps the earlier", {{frame(1000, 50)}, {frame(1001, 50)}}, {1000}},
      {"one sample past a chip is a new frame", {{frame(1000, 50)}, {frame(1013, 60)}}, {1000, 1013}},
      {"only the first frame of the next call is compared",
       {{frame(100, 9), frame(1000, 50)}, {frame(1005, 40), frame(1100, 70)}},
       {100, 1000, 1100}},
      {"a call with no frames releases the held one", {{frame(1000, 50)}, {}, {frame(1005, 90)}}, {1000, 1005}},
      {"a replacement is held on into the next call",
       {{frame(1000, 50)}, {frame(1010, 60)}, {frame(1020, 70)}},
       {1020}},
      {"no frames at all", {{}, {}}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(through_holdback(12, c.calls), c.expected);
  }
}

TEST(RepeatHoldback, HoldsOnlyTheLastFrameOfACall) {
  repeat_holdback h;
  h.chip_samples = 6;
  EXPECT_FALSE(holdback_offer(h, frame(100, 5)));
  const auto first = holdback_offer(h, frame(200, 5));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->timestamp, 100u);
  EXPECT_FALSE(holdback_end_call(h));  // 200 waits for the next call
  const auto second = holdback_end_call(h);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->timestamp, 200u);
}

TEST(MlatTicks, ExactAtEveryRate) {
  // floor((t - 112 S) * 6 / S) mod 2^48
  EXPECT_EQ(mlat_ticks(240 * 6, 6), 128u * 6);
  EXPECT_EQ(mlat_ticks(1120 + 1, 10), 0u);  // 0.6 rounds down
  EXPECT_EQ(mlat_ticks(1120 + 2, 10), 1u);  // 1.2
  EXPECT_EQ(mlat_ticks(1120 + 5, 10), 3u);
  EXPECT_EQ(mlat_ticks(1344 + 1, 12), 0u);
  EXPECT_EQ(mlat_ticks(1344 + 2, 12), 1u);
  // No overflow for counters near 2^64, where t * 6 would not fit.
  const uint64_t big = UINT64_MAX - 7;
  const unsigned __int128 exact = (static_cast<unsigned __int128>(big - 1120) * 6) / 10;
  EXPECT_EQ(mlat_ticks(big, 10), static_cast<uint64_t>(exact) & ((uint64_t{1} << 48) - 1));
  // Before the 112 S reference: negative times wrap to just below 2^48.
  EXPECT_EQ(mlat_ticks(1119, 10), (uint64_t{1} << 48) - 1);  // -0.6 -> -1
  EXPECT_EQ(mlat_ticks(0, 12), (uint64_t{1} << 48) - 672);
  EXPECT_EQ(mlat_ticks(0, 6), (uint64_t{1} << 48) - 672);
}

TEST(SignalByte, IsTheRootOfThePowerTimes255ClampedToOneTo255) {
  struct Case {
    double power;
    int byte;
  };
  const Case cases[] = {{1.0, 255},   {2.0, 255},  {0.25, 128}, {0.001, 8},
                        {0.0, 1},     {1e-9, 1},   {(26 / 255.0) * (26 / 255.0), 26},
                        {(1.6 / 255) * (1.6 / 255), 2}};
  for (const auto &c : cases) EXPECT_EQ(beast_signal_byte(c.power), c.byte) << c.power;
  EXPECT_DOUBLE_EQ(power_dbfs(1.0), 0.0);
  EXPECT_NEAR(power_dbfs(0.01), -20.0, 1e-12);
  EXPECT_DOUBLE_EQ(level_dbfs(65535), 0.0);
  EXPECT_NEAR(level_dbfs(6554), -20.0, 0.001);
}

TEST(BeastRecord, EscapesEveryInnerEscapeByte) {
  decoded_frame f;
  f.length = 7;
  f.data[0] = 0x1a;
  f.data[6] = 0x1a;
  f.power = (26 / 255.0) * (26 / 255.0);  // signal byte 0x1a
  // 12 MHz time 0x1a1a1a1a1a1a at 12 MS/s: t = that + 672.
  f.timestamp = 0x1a1a1a1a1a1aull + 672;
  std::string out;
  append_beast(out, f, 6);
  std::string want = "\x1a" "2";
  for (int i = 0; i < 6; ++i) want += "\x1a\x1a";
  want += "\x1a\x1a";                 // signal
  want += "\x1a\x1a";                 // data[0]
  want += std::string(5, '\0');       // data[1..5]
  want += "\x1a\x1a";                 // data[6]
  EXPECT_EQ(out, want);
}

// The rule as the rate check states it, summed in doubles.
bool pulses_by_the_rule(const std::vector<uint16_t> &x) {
  if (x.empty()) return false;
  uint64_t sum = 0;
  for (const uint16_t v : x) sum += v;
  const double mean = static_cast<double>(sum) / static_cast<double>(x.size());
  double deviation = 0, peak = 0;
  for (const uint16_t v : x) {
    const double d = std::abs(static_cast<double>(v) - mean);
    deviation += d;
    if (d > peak) peak = d;
  }
  deviation /= static_cast<double>(x.size());
  return peak >= 40.0 && peak > 10.0 * deviation;
}

// Noise of every spread, with and without pulses, wide words, and blocks
// built to sit exactly on the rule's edges: one word k above n - 1 equal
// ones has a peak of k(n - 1)/n (exactly 40 at n = k = 41) and reaches 10
// times the mean deviation at n = 20.
TEST(PulseTest, DecidesAsTheRuleInDoubles) {
  std::vector<std::vector<uint16_t>> blocks = {{}, {2048}, std::vector<uint16_t>(32768, 2048)};
  std::mt19937_64 rng(11);
  for (const size_t n : {2880u, 32768u, 70001u}) {
    for (const unsigned spread : {1u, 8u, 40u, 400u, 30000u}) {
      for (const unsigned pulses : {0u, 1u, 30u}) {
        std::vector<uint16_t> x(n);
        for (auto &v : x) v = static_cast<uint16_t>(2048 + rng() % (2 * spread + 1) - spread);
        for (unsigned p = 0; p < pulses; ++p) {
          const size_t at = rng() % (n - 200);
          for (size_t i = at; i < at + 100; ++i) x[i] = static_cast<uint16_t>(x[i] + 300 + rng() % 900);
        }
        blocks.push_back(x);
      }
    }
  }
  for (unsigned n = 15; n <= 45; ++n) {
    for (unsigned k = 30; k <= 90; ++k) {
      std::vector<uint16_t> x(n, 1000);
      x[n / 2] = static_cast<uint16_t>(1000 + k);
      blocks.push_back(x);
      x[n / 2] = static_cast<uint16_t>(1000 - k);
      blocks.push_back(x);
    }
  }
  size_t with_pulses = 0;
  for (const auto &x : blocks) {
    const bool expected = pulses_by_the_rule(x);
    EXPECT_EQ(block_has_pulses(x.data(), static_cast<uint32_t>(x.size())), expected)
        << x.size() << " words from " << (x.empty() ? 0 : x[0]);
    with_pulses += expected;
  }
  EXPECT_GT(with_pulses, blocks.size() / 4);  // both outcomes are well represented
  EXPECT_LT(with_pulses, blocks.size() * 3 / 4);
}

}  // namespace
}  // namespace trevanix::tool
