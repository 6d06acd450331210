/*
 * Checks the sample conditioning filter against hand-worked step responses and a slow closed form
 * evaluated directly from the input. Filter state lives in the parser's conditioner and carries
 * over from call to call, so every comparison starts from a fresh parser. The closed form takes
 * its window width from that conditioner, while the step cases fix the output values
 * independently.
 */
#include "frontend/condition.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "api/parser.h"
#include "recording.h"
#include "trevanix.h"

namespace trevanix {
namespace {

using test::parser_ptr;

parser_ptr make_parser(uint8_t s) {
  return parser_ptr(adsb_parser_create(s, 60, 0, 0.0f, 1, 0, nullptr, nullptr));
}

// Does not reset the conditioner, so successive calls on one parser continue a single stream; the
// split test depends on this.
std::vector<uint32_t> condition(adsb_parser &p, const std::vector<uint16_t> &in) {
  std::vector<uint32_t> out(in.size());
  condition_samples(p.conditioner, in.data(), static_cast<uint32_t>(in.size()), out.data());
  return out;
}

// The filter written out from its closed form: six-sample DC window,
// rectified deviation of its fourth-newest sample, moving sum of W.
std::vector<uint32_t> closed_form(const std::vector<uint16_t> &in, uint32_t w) {
  // Time before the stream counts as mid-scale, so an input of zeros acts as a step of -2048 at
  // sample 0.
  auto v = [&](long t) { return t < 0 ? 0 : static_cast<long>(in[static_cast<size_t>(t)]) - 2048; };
  auto r = [&](long t) {
    if (t < 0) return 0L;
    long d = 0;
    for (long k = t - 5; k <= t; ++k) d += v(k);
    // For a unit step the rectified values run 1, 2, 3, 2, 1, then 0; with w = 3 their moving sums
    // are 1, 3, 6, 7, 6, 3, 1.
    const long x = 6 * v(t - 3) - d;
    return x < 0 ? -x : x;
  };
  std::vector<uint32_t> out(in.size());
  for (long t = 0; t < static_cast<long>(in.size()); ++t) {
    long m = 0;
    for (long k = t - static_cast<long>(w) + 1; k <= t; ++k) m += r(k);
    out[static_cast<size_t>(t)] = static_cast<uint32_t>(m);
  }
  return out;
}

TEST(Conditioning, StepResponses) {
  struct step_case {
    uint8_t s;
    std::vector<uint16_t> input;
    std::vector<uint32_t> expected;
  };
  auto zeros = [](size_t n) { return std::vector<uint16_t>(n, 0); };
  auto times = [](uint32_t k, std::vector<uint32_t> v) {
    for (auto &x : v) x *= k;
    return v;
  };
  // Five mid-scale words give zero output, then a step of +100 starts at index 5.
  std::vector<uint16_t> lift(5, 2048);
  lift.resize(20, 2148);
  const std::vector<step_case> cases = {
      {6, zeros(10), times(2048, {1, 3, 6, 7, 6, 3, 1, 0, 0, 0})},
      {12, zeros(16), times(2048, {1, 3, 6, 8, 9, 9, 9, 9, 9, 8, 6, 3, 1, 0, 0, 0})},
      {6, lift, {0, 0, 0, 0, 0, 100, 300, 600, 700, 600, 300, 100, 0, 0, 0, 0, 0, 0, 0, 0}},
      {10, lift, {0, 0, 0, 0, 0, 100, 300, 600, 800, 900, 900, 900, 800, 600, 300, 100, 0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    auto p = make_parser(c.s);
    EXPECT_EQ(condition(*p, c.input), c.expected) << "S=" << int(c.s);
  }
}

TEST(Conditioning, MatchesClosedFormForAnySplitAcrossSegmentEnds) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> word(0, 65535);  // words above 4095 included
  for (const uint8_t s : std::initializer_list<uint8_t>{6, 10, 12, 8}) {
    auto reference = make_parser(s);
    std::vector<uint16_t> in(30000);
    // About one word in five spans all 16 bits; the others are masked to 0..4095.
    for (auto &x : in) x = static_cast<uint16_t>(word(rng) % 5 == 0 ? word(rng) : word(rng) & 0xFFF);
    const auto whole = condition(*reference, in);
    EXPECT_EQ(whole, closed_form(in, reference->conditioner.mag_len)) << "S=" << int(s);

    // Blocks of 1, short, exactly to a segment end, and longer than several.
    auto split = make_parser(s);
    const uint32_t segment = split->conditioner.ring_span * 999;
    std::vector<uint32_t> pieces;
    for (uint32_t done = 0, i = 0; done < in.size(); ++i) {
      // The first three sizes add up to exactly one segment: 1 + 7 + (segment - 8).
      const uint32_t sizes[] = {1, 7, segment - 8, segment, 2 * segment + 5, 333};
      const uint32_t n = std::min<uint32_t>(sizes[i % 6], static_cast<uint32_t>(in.size()) - done);
      std::vector<uint16_t> block(in.data() + done, in.data() + done + n);
      const auto out = condition(*split, block);
      pieces.insert(pieces.end(), out.begin(), out.end());
      done += n;
    }
    EXPECT_EQ(pieces, whole) << "S=" << int(s);
  }
}

TEST(Conditioning, ConstantInputSettlesToZero) {
  for (const uint8_t s : std::initializer_list<uint8_t>{6, 10, 12}) {
    auto p = make_parser(s);
    const auto out = condition(*p, std::vector<uint16_t>(8000, 3000));
    // The start-up step leaves nonzero deviations at samples 0 to 4, and the last leaves the
    // moving sum at 4 + mag_len.
    for (size_t t = 4 + p->conditioner.mag_len; t < out.size(); ++t) ASSERT_EQ(out[t], 0u) << t;
  }
}

}  // namespace
}  // namespace trevanix
