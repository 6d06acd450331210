// The vector paths of the front end against the plain reference code: the
// same magnitudes and filter state, the same candidates, and the same
// deliveries and counters, for every rate, block split and input word.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/parser.h"
#include "common/vector_path.h"
#include "decode/crc24.h"
#include "frontend/condition.h"
#include "frontend/condition_avx2.h"
#include "frontend/detect.h"
#include "frontend/detect_avx2.h"
#include "recording.h"
#include "trevanix.h"
#include "trevanix_render.h"

namespace trevanix {
namespace {

using test::delivery;
using test::parser_ptr;

// Puts the process back on its best path whatever a test forced.
struct path_guard {
  ~path_guard() { release_vector_path(); }
};

class FastPaths : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override {
    if (best_vector_path() == vector_path::plain) GTEST_SKIP() << "no vector path on this CPU";
    fast = best_vector_path();
  }
  uint8_t s() const { return GetParam(); }
  vector_path fast = vector_path::plain;
  path_guard guard;
};

std::vector<uint16_t> random_words(std::size_t n, uint32_t seed, uint16_t max) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> word(0, max);
  std::vector<uint16_t> out(n);
  for (auto &w : out) w = static_cast<uint16_t>(word(rng));
  return out;
}

// Low noise around mid-scale with Mode S replies (valid DF 17 parity, a few
// addresses repeated so they confirm). Some replies are strong enough to
// drive words far beyond 12 bits.
std::vector<uint16_t> reply_stream(std::size_t n, uint32_t s, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<float> x(n, 0.0f);
  const uint32_t addresses[3] = {0x4840D6, 0xABCDEF, 0x3C6544};
  std::size_t at = 100;
  for (uint32_t k = 0; at + 240 * s < n; ++k) {
    const uint64_t me = (uint64_t{rng()} << 32 | rng()) & 0xFFFFFFFFFFFFFFull;
    render::pulse_shape shape;
    shape.amplitude = k % 5 == 4 ? 30000.0f : 300.0f + 100.0f * static_cast<float>(k % 7);
    render::add_modes(x, at, render::extended_squitter(addresses[k % 3], me), s, shape);
    at += 240 * s + 37 * s + k % 11;
  }
  render::add_noise(x, 8.0f, seed);
  return render::to_samples(x, 65535);
}

// Block sizes: tiny ones, ones around a frame window, chunk and segment
// lengths, and large ones, in a random order.
std::vector<uint32_t> random_split(std::size_t total, uint32_t s, uint32_t seed) {
  std::mt19937 rng(seed);
  const uint32_t segment = (s == 6 ? 7u : s == 10 ? 8u : 10u) * 999u;
  const std::vector<uint32_t> marks = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 240 * s - 1, 240 * s,
                                       240 * s + 1, 2047, 2048, 2049, segment - 1, segment,
                                       segment + 1, 3 * segment + 5, 65536};
  std::uniform_int_distribution<std::size_t> pick(0, marks.size() - 1);
  std::uniform_int_distribution<uint32_t> any(1, 20000);
  std::vector<uint32_t> sizes;
  for (std::size_t done = 0; done < total;) {
    uint32_t n = rng() % 3 == 0 ? any(rng) : marks[pick(rng)];
    n = static_cast<uint32_t>(std::min<std::size_t>(n, total - done));
    sizes.push_back(n);
    done += n;
  }
  return sizes;
}

parser_ptr conditioning_parser(uint8_t s) {
  return parser_ptr(adsb_parser_create(s, 60, 0, 3.0f, 1, 0, nullptr, nullptr));
}

void expect_same_filter_state(const adsb_parser &a, const adsb_parser &b) {
  ASSERT_EQ(a.conditioner.ring_pos, b.conditioner.ring_pos);
  EXPECT_EQ(a.conditioner.dc_sum, b.conditioner.dc_sum);
  EXPECT_EQ(a.conditioner.mag_sum, b.conditioner.mag_sum);
  for (uint32_t k = 0; k < a.conditioner.dc_len; ++k) {
    EXPECT_EQ(a.conditioner.raw_history[a.conditioner.ring_pos + k], b.conditioner.raw_history[b.conditioner.ring_pos + k]) << k;
  }
  for (uint32_t k = 0; k < a.conditioner.mag_len; ++k) {
    EXPECT_EQ(a.conditioner.rect_history[a.conditioner.ring_pos + k], b.conditioner.rect_history[b.conditioner.ring_pos + k]) << k;
  }
}

// The plain path on one parser; the other parser switches between the fast
// and the plain path from block to block, so the state each leaves is what
// the other continues from.
TEST_P(FastPaths, ConditioningMatchesForAnySplitAndWord) {
  const std::vector<std::vector<uint16_t>> streams = {
      random_words(300000, 1, 65535), random_words(300000, 2, 4095),
      reply_stream(300000, s(), 3), std::vector<uint16_t>(30000, 65535),
      std::vector<uint16_t>(30000, 0)};
  uint32_t seed = 10;
  for (const auto &in : streams) {
    parser_ptr plain = conditioning_parser(s());
    parser_ptr mixed = conditioning_parser(s());
    std::vector<uint32_t> want(in.size());
    std::vector<uint32_t> got(in.size());
    std::size_t done = 0;
    std::mt19937 coin(seed);
    for (uint32_t n : random_split(in.size(), s(), seed++)) {
      force_vector_path(vector_path::plain);
      condition_samples(plain->conditioner, in.data() + done, n, want.data() + done);
      force_vector_path(coin() % 4 == 0 ? vector_path::plain : fast);
      condition_samples(mixed->conditioner, in.data() + done, n, got.data() + done);
      done += n;
      expect_same_filter_state(*plain, *mixed);
    }
    ASSERT_EQ(want, got) << "stream " << seed;
  }
}

#ifdef TREVANIX_HAVE_AVX2_KERNELS
// Twelve-bit words that swing between the rails: magnitudes well past
// 65535 though every word fits the 16-bit lanes.
std::vector<uint16_t> rail_to_rail(std::size_t n) {
  std::vector<uint16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = (i / 3) % 2 == 0 ? 0 : 4095;
  return out;
}

// A block conditioned in steps of any multiple of 64 with its 16-bit
// copies: the plain path's magnitudes and filter state, and copies that are
// the magnitudes saturated at 65535, whether the words took the 16- or the
// 32-bit lanes.
TEST_P(FastPaths, SteppedConditioningGivesSaturatedCopies) {
  if (fast != vector_path::avx2) GTEST_SKIP() << "no AVX2";
  const std::vector<std::vector<uint16_t>> streams = {
      random_words(200000, 31, 65535), random_words(200000, 32, 4095), reply_stream(200000, s(), 33),
      rail_to_rail(50000), std::vector<uint16_t>(30000, 65535)};
  uint32_t seed = 40;
  for (const auto &in : streams) {
    parser_ptr plain = conditioning_parser(s());
    parser_ptr stepped = conditioning_parser(s());
    std::vector<uint32_t> want(in.size()), got(in.size());
    std::vector<uint16_t> saturated(in.size());
    std::mt19937 rng(seed);
    std::size_t done = 0;
    for (uint32_t n : random_split(in.size(), s(), seed++)) {
      force_vector_path(vector_path::plain);
      condition_samples(plain->conditioner, in.data() + done, n, want.data() + done);
      block_conditioning b;
      ASSERT_TRUE(begin_block_avx2(b, stepped->conditioner, in.data() + done, n, got.data() + done,
                                   saturated.data() + done));
      while (b.done < n) {
        const uint32_t end = b.done + 64 * (1 + static_cast<uint32_t>(rng() % 40));
        condition_until_avx2(b, std::min(end, n));
      }
      finish_block_avx2(b);
      done += n;
      expect_same_filter_state(*plain, *stepped);
    }
    ASSERT_EQ(want, got) << "stream " << seed;
    for (std::size_t i = 0; i < in.size(); ++i) {
      ASSERT_EQ(saturated[i], std::min<uint32_t>(want[i], 65535)) << "stream " << seed << " at " << i;
    }
  }
}

// Whole blocks whose vector chunks (1024 samples after the first 64) pass
// the twelve-bit check, while wide words just before each chunk's checked
// words leave rectified values carried into it far out of 16-bit range.
// Inside the chunks the rectified values are large only in the lanes
// whose carried values are out of range (the first five of each sixteen),
// and there enough for the windows to carry.
TEST_P(FastPaths, WideWordsJustBeforeTwelveBitChunks) {
  const std::size_t length = 100000;
  std::vector<uint16_t> in(length);
  for (std::size_t t = 0; t < length; ++t) {
    const std::size_t lane = (t + 1024 - 64) % 16;
    in[t] = lane == 13 || lane == 15 || lane == 1 ? 4095 : 0;
  }
  for (std::size_t start = 64 + 1024; start < length; start += 1024) {
    for (std::size_t k = 17; k <= 21; ++k) in[start - k] = 65535;
  }
  parser_ptr plain = conditioning_parser(s());
  parser_ptr vector = conditioning_parser(s());
  std::vector<uint32_t> want(length), got(length);
  force_vector_path(vector_path::plain);
  condition_samples(plain->conditioner, in.data(), static_cast<uint32_t>(length), want.data());
  force_vector_path(fast);
  condition_samples(vector->conditioner, in.data(), static_cast<uint32_t>(length), got.data());
  EXPECT_EQ(want, got);
  EXPECT_GT(*std::max_element(want.begin(), want.end()), 65535u) << "the windows must carry";
}

void list_saturated(uint32_t s, const std::vector<uint32_t> &a, uint32_t n, uint32_t num, uint32_t den,
                    std::vector<uint32_t> &out) {
  std::vector<uint16_t> a16(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) a16[i] = static_cast<uint16_t>(std::min<uint32_t>(a[i], 65535));
  switch (s) {
    case 6: list_passing_saturated_avx2<6>(a.data(), a16.data(), n, num, den, out); break;
    case 10: list_passing_saturated_avx2<10>(a.data(), a16.data(), n, num, den, out); break;
    default: list_passing_saturated_avx2<12>(a.data(), a16.data(), n, num, den, out); break;
  }
}

// The scan reading the conditioning's 16-bit copies: the plain scan's
// positions for conditioned streams and for magnitudes crowding the copy's
// saturation point, where the 16-bit test leaves results open.
TEST_P(FastPaths, ScanOfSaturatedCopiesMatchesPlain) {
  if (fast != vector_path::avx2) GTEST_SKIP() << "no AVX2";
  std::vector<std::vector<uint32_t>> inputs;
  for (const auto &words : {reply_stream(100000, s(), 34), random_words(100000, 35, 65535), rail_to_rail(30000)}) {
    parser_ptr p = conditioning_parser(s());
    std::vector<uint32_t> m(words.size());
    force_vector_path(vector_path::plain);
    condition_samples(p->conditioner, words.data(), static_cast<uint32_t>(words.size()), m.data());
    inputs.push_back(m);
  }
  std::mt19937 rng(36);
  std::vector<uint32_t> crowding(40000);
  for (auto &v : crowding) v = 65535u - 600u + static_cast<uint32_t>(rng() % 1200);
  const uint32_t chip_samples = s();
  for (uint32_t at = 50; at + 240 * chip_samples < crowding.size(); at += 16 * chip_samples + 5) {
    for (uint32_t chip : {0u, 2u, 7u, 9u}) crowding[at + chip * chip_samples] = 13u * 65535u;
  }
  inputs.push_back(crowding);
  struct fraction {
    uint32_t num, den;
  };
  const fraction ratios[] = {{1000, 1}, {1, 1000}, {13, 1}, {12, 1}, {9, 1}, {5, 1}, {999, 1000}, {7, 3}};
  for (const auto &m : inputs) {
    for (const fraction r : ratios) {
      for (uint32_t n : {1u, 15u, 16u, 17u, 1001u, 1024u, static_cast<uint32_t>(m.size() - 240 * s())}) {
        std::vector<uint32_t> want, got;
        list_passing(vector_path::plain, s(), m.data(), n, r.num, r.den, want);
        list_saturated(s(), m, n, r.num, r.den, got);
        ASSERT_EQ(want, got) << r.num << "/" << r.den << " over " << n;
      }
    }
  }
}
#endif

TEST_P(FastPaths, CandidatesMatchForAnyMagnitudeAndLength) {
  // Conditioned streams, and raw 32-bit values whose quiet sums wrap and
  // whose products need all 42 bits.
  std::vector<std::vector<uint32_t>> inputs;
  for (uint32_t seed : {4u, 5u}) {
    const auto words = seed == 4 ? reply_stream(200000, s(), seed) : random_words(200000, seed, 65535);
    parser_ptr p = conditioning_parser(s());
    std::vector<uint32_t> m(words.size());
    force_vector_path(vector_path::plain);
    condition_samples(p->conditioner, words.data(), static_cast<uint32_t>(words.size()), m.data());
    inputs.push_back(m);
  }
  std::mt19937 rng(6);
  std::vector<uint32_t> wide(50000);
  for (auto &v : wide) v = static_cast<uint32_t>(rng()) >> (rng() % 32);
  inputs.push_back(wide);
  // Preambles whose quiet sum wraps around 32 bits to almost nothing: they
  // pass, though the true sum is huge.
  const uint32_t chip_samples = s();
  std::vector<uint32_t> wrapping(50000, 7);
  for (uint32_t at = 50; at + 240 * chip_samples < wrapping.size(); at += 16 * chip_samples + 3) {
    for (uint32_t chip : {0u, 2u, 7u, 9u}) wrapping[at + chip * chip_samples] = 100;
    wrapping[at + 1 * chip_samples] = 0x80000000u;
    wrapping[at + 13 * chip_samples] = 0x80000000u;
  }
  inputs.push_back(wrapping);

  struct fraction {
    uint32_t num, den;
  };
  const fraction ratios[] = {{1000, 1}, {1, 1000}, {13, 1}, {12, 1}, {6, 1}, {5, 1}, {999, 1000}, {7, 3}};
  for (const auto &m : inputs) {
    for (const fraction r : ratios) {
      // Every length modulo the vector width, and long runs.
      for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 15u, 17u, 100u, 1001u,
                         static_cast<uint32_t>(m.size() - 240 * s())}) {
        std::vector<uint32_t> want, got;
        list_passing(vector_path::plain, s(), m.data(), n, r.num, r.den, want);
        list_passing(fast, s(), m.data(), n, r.num, r.den, got);
        ASSERT_EQ(want, got) << r.num << "/" << r.den << " over " << n;
      }
    }
  }
}

struct pipeline_run {
  std::vector<delivery> deliveries;
  std::vector<uint32_t> tracked;  // after every block
  uint64_t timestamp = 0;
  bool operator==(const pipeline_run &) const = default;
};

pipeline_run run_pipeline(uint8_t s, float threshold, const std::vector<uint16_t> &in,
                          const std::vector<uint32_t> &sizes) {
  pipeline_run run;
  parser_ptr p(adsb_parser_create(s, 60, 1, threshold, 1, 1, test::record_delivery, &run.deliveries));
  std::size_t done = 0;
  for (uint32_t n : sizes) {
    adsb_parser_process(p.get(), in.data() + done, n);
    done += n;
    run.tracked.push_back(adsb_parser_get_tracked_count(p.get()));
  }
  run.timestamp = adsb_parser_get_timestamp(p.get());
  return run;
}

TEST_P(FastPaths, DeliveriesMatchForEveryBlockSize) {
  const auto replies = reply_stream(120000, s(), 7);
  std::vector<uint32_t> sizes_tried;
  for (uint32_t n = 1; n <= 64; ++n) sizes_tried.push_back(n);
  // Around the frame window, and around the window plus a turn of the
  // vector path's conditioning, where the first block positions are tested.
  for (uint32_t n : {240u * s() - 1, 240u * s(), 240u * s() + 1, 240u * s() + 1023, 240u * s() + 1024,
                     240u * s() + 1025, 2047u, 2048u, 2049u, 6993u, 7992u, 9990u, 65536u, 120000u})
    sizes_tried.push_back(n);
  std::size_t delivered = 0;
  for (uint32_t n : sizes_tried) {
    // Small blocks over a part of the stream that still holds replies.
    const std::size_t length = n < 240 * s() ? replies.size() / 4 : replies.size();
    const std::vector<uint32_t> sizes(length / n, n);
    force_vector_path(vector_path::plain);
    const pipeline_run want = run_pipeline(s(), 3.0f, replies, sizes);
    force_vector_path(fast);
    const pipeline_run got = run_pipeline(s(), 3.0f, replies, sizes);
    ASSERT_EQ(want, got) << "blocks of " << n;
    delivered += want.deliveries.size();
  }
  EXPECT_GT(delivered, 0u) << "the stream must exercise the decoder";
}

TEST_P(FastPaths, DeliveriesMatchOnRandomSplitsAndPermissiveThreshold) {
  const std::vector<std::vector<uint16_t>> streams = {reply_stream(400000, s(), 8),
                                                      random_words(200000, 9, 65535)};
  for (uint32_t seed = 20; seed < 23; ++seed) {
    for (const auto &in : streams) {
      for (float threshold : {3.0f, 9.0f}) {
        const auto sizes = random_split(in.size(), s(), seed);
        force_vector_path(vector_path::plain);
        const pipeline_run want = run_pipeline(s(), threshold, in, sizes);
        force_vector_path(fast);
        ASSERT_EQ(want, run_pipeline(s(), threshold, in, sizes)) << seed << " " << threshold;
      }
    }
  }
}

std::string rate_name(const ::testing::TestParamInfo<uint8_t> &rate) {
  return std::to_string(2 * rate.param) + "MSps";
}

INSTANTIATE_TEST_SUITE_P(Rates, FastPaths, ::testing::Values(6, 10, 12), rate_name);

// The parity residual from one table entry per byte against the byte-wise
// remainder chain it replaces.
TEST(ParityResidual, PerByteTableMatchesRemainderChain) {
  std::mt19937 rng(11);
  for (int n = 0; n < 20000; ++n) {
    uint8_t f[14];
    for (auto &b : f) b = static_cast<uint8_t>(rng());
    for (uint32_t length : {7u, 14u}) {
      uint32_t r = 0;
      for (uint32_t i = 0; i < length - 3; ++i) {
        r = ((r << 8) ^ crc24_table[f[i] ^ ((r >> 16) & 0xFF)]) & 0xFFFFFF;
      }
      r ^= static_cast<uint32_t>(f[length - 3]) << 16 | static_cast<uint32_t>(f[length - 2]) << 8 |
           f[length - 1];
      ASSERT_EQ(crc24_syndrome(f, length), r) << n << " " << length;
    }
  }
}

TEST(FrontendPath, ForcingPlainAndReleasing) {
  path_guard guard;
  EXPECT_EQ(force_vector_path(vector_path::plain), vector_path::plain);
  EXPECT_EQ(vector_path_in_use(), vector_path::plain);
  release_vector_path();
  EXPECT_EQ(vector_path_in_use(), best_vector_path());
}

}  // namespace
}  // namespace trevanix
