// The plain conditioning filter against its earlier form (the 32-bit
// chunked closed form everywhere): the same magnitudes and filter state
// after every block, for streams of 12-bit words, streams where wider words
// come and go (so chunks switch between 16- and 32-bit lanes, and rectified
// values too wide for 16 bits linger in the window), loud and quiet
// stretches (window sums in 16 or 32 bits) and any block split.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "api/parser.h"
#include "common/vector_path.h"
#include "frontend/condition.h"
#include "recording.h"
#include "trevanix.h"

namespace trevanix {
namespace {

using test::parser_ptr;

struct path_guard {
  path_guard() { force_vector_path(vector_path::plain); }
  ~path_guard() { release_vector_path(); }
};

// Stretches of 12-bit words of a few kinds, now and then one word or a
// burst of words above 4095.
std::vector<uint16_t> stream(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint16_t> out(n);
  for (std::size_t i = 0; i < n;) {
    const std::size_t run = std::min<std::size_t>(n - i, 1 + rng() % 2000);
    const auto kind = static_cast<uint32_t>(rng() % 7);
    for (std::size_t k = 0; k < run; ++k, ++i) {
      const auto r = static_cast<uint32_t>(rng());
      switch (kind) {
        case 0: out[i] = static_cast<uint16_t>(r % 4096); break;
        case 1: out[i] = static_cast<uint16_t>(2048 + r % 9 - 4); break;
        case 2: out[i] = static_cast<uint16_t>(k % 20 < 10 ? 4095 : 0); break;
        case 3: out[i] = static_cast<uint16_t>(k == run / 2 ? 4096 + r % 61440 : r % 4096); break;
        case 4: out[i] = static_cast<uint16_t>(r); break;
        case 5: out[i] = static_cast<uint16_t>(r % 8192); break;
        default: out[i] = static_cast<uint16_t>(4095 - r % 2); break;
      }
    }
  }
  return out;
}

// 12-bit words but for one word near the end of each 256 (the filter's
// chunk when blocks are 256 long), 0 to 15 from it: the next chunk starts
// with a wide word among the six before it or a wide rectified value in its
// window. The wide word is just above 12 bits or far above.
std::vector<uint16_t> wide_at_chunk_ends(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t chunk = i / 256;
    const bool wide = i % 256 == 255 - chunk % 16;
    const auto r = static_cast<uint32_t>(rng());
    out[i] = static_cast<uint16_t>(!wide ? r % 4096 : chunk % 2 == 0 ? 4096 + r % 16 : 65535 - r % 16);
  }
  return out;
}

// A loud 12-bit square wave that falls silent 5 samples before every
// other 256, so that with blocks of 256 a quiet chunk (its own rectified
// values small) starts with loud rectified values in its window.
std::vector<uint16_t> loud_then_quiet(std::size_t n) {
  std::vector<uint16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const bool loud = i % 512 < 256 - 5;
    out[i] = static_cast<uint16_t>(loud ? (i % 6 < 3 ? 4095 : 0) : 2048 + i % 3);
  }
  return out;
}

TEST(PlainConditioning, MatchesEarlierFormForAnySplitAndWord) {
  path_guard guard;
  for (const uint8_t s : {uint8_t{6}, uint8_t{10}, uint8_t{12}}) {
    for (uint32_t seed = 1; seed <= 5; ++seed) {
      const std::vector<uint16_t> in = seed < 4    ? stream(200000, seed)
                                       : seed == 4 ? wide_at_chunk_ends(100000, seed)
                                                   : loud_then_quiet(20000);
      parser_ptr plain(adsb_parser_create(s, 60, 0, 3.0f, 1, 0, nullptr, nullptr));
      parser_ptr reference(adsb_parser_create(s, 60, 0, 3.0f, 1, 0, nullptr, nullptr));
      conditioner &a = plain->conditioner;
      conditioner &b = reference->conditioner;
      std::vector<uint32_t> want(in.size()), got(in.size());
      std::mt19937 rng(seed);
      const uint32_t sizes[] = {1, 5, 6, 7, 8, 9, 255, 256, 257, 999, 4096, 20000};
      for (std::size_t done = 0; done < in.size();) {
        const uint32_t size = seed >= 4 ? 256 : sizes[rng() % std::size(sizes)];
        const auto n = static_cast<uint32_t>(std::min<std::size_t>(size, in.size() - done));
        condition_samples_reference(b, in.data() + done, n, want.data() + done);
        condition_samples(a, in.data() + done, n, got.data() + done);
        done += n;
        ASSERT_EQ(a.ring_pos, b.ring_pos);
        ASSERT_EQ(a.dc_sum, b.dc_sum);
        ASSERT_EQ(a.mag_sum, b.mag_sum);
        for (uint32_t k = 0; k < a.dc_len; ++k) ASSERT_EQ(a.raw_history[a.ring_pos + k], b.raw_history[b.ring_pos + k]);
        for (uint32_t k = 0; k < a.mag_len; ++k) ASSERT_EQ(a.rect_history[a.ring_pos + k], b.rect_history[b.ring_pos + k]);
      }
      ASSERT_EQ(want, got) << "S=" << int(s) << " seed " << seed;
    }
  }
}

}  // namespace
}  // namespace trevanix
