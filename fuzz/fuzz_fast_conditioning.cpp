// The vector conditioning filter against the plain one, and the plain one
// against its earlier form (32-bit lanes throughout): the same magnitudes
// and the same filter state (sums and ring position), for any 16-bit words
// cut into any blocks, the next block continuing from that state; and the
// vector filter taking each block in steps with its 16-bit copies, which
// are the magnitudes saturated at 65535.
//
// Input: rate selector, up to 16 block sizes, then the sample words
// (little-endian, any value).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/parser.h"
#include "common/vector_path.h"
#include "frontend/condition.h"
#include "frontend/condition_avx2.h"
#include "harness.h"

namespace {

using namespace trevanix;
using trevanix::fuzz::reader;

struct filtered {
  std::vector<uint32_t> magnitudes;
  std::vector<int32_t> dc_sums;
  std::vector<uint32_t> mag_sums, ring_positions;
};

#ifdef TREVANIX_HAVE_AVX2_KERNELS
// Each block in steps of 64 * (1 + its length % 5) samples.
filtered run_stepped(uint8_t s, const std::vector<uint16_t> &words, const std::vector<uint32_t> &sizes,
                     std::vector<uint16_t> &saturated) {
  filtered f;
  test::parser_ptr p(adsb_parser_create(s, 60, 0, 7.0f, 1, 0, nullptr, nullptr));
  FUZZ_CHECK(p != nullptr);
  conditioner &c = p->conditioner;
  f.magnitudes.resize(words.size());
  saturated.resize(words.size());
  trevanix::fuzz::in_pieces(words.size(), sizes, [&](std::size_t done, uint32_t n) {
    block_conditioning b;
    FUZZ_CHECK(begin_block_avx2(b, c, words.data() + done, n, f.magnitudes.data() + done,
                                saturated.data() + done));
    const uint32_t step = 64 * (1 + n % 5);
    while (b.done < n) condition_until_avx2(b, n - b.done > step ? b.done + step : n);
    finish_block_avx2(b);
    f.dc_sums.push_back(c.dc_sum);
    f.mag_sums.push_back(c.mag_sum);
    f.ring_positions.push_back(c.ring_pos);
  });
  return f;
}
#endif

filtered run(vector_path path, bool reference, uint8_t s, const std::vector<uint16_t> &words,
             const std::vector<uint32_t> &sizes) {
  force_vector_path(path);
  filtered f;
  test::parser_ptr p(adsb_parser_create(s, 60, 0, 7.0f, 1, 0, nullptr, nullptr));
  FUZZ_CHECK(p != nullptr);
  conditioner &c = p->conditioner;
  f.magnitudes.resize(words.size());
  trevanix::fuzz::in_pieces(words.size(), sizes, [&](std::size_t done, uint32_t n) {
    if (reference) {
      condition_samples_reference(c, words.data() + done, n, f.magnitudes.data() + done);
    } else {
      condition_samples(c, words.data() + done, n, f.magnitudes.data() + done);
    }
    f.dc_sums.push_back(c.dc_sum);
    f.mag_sums.push_back(c.mag_sum);
    f.ring_positions.push_back(c.ring_pos);
  });
  release_vector_path();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  reader in{data, size};
  const uint8_t s = trevanix::fuzz::detecting_rate(in.u8());
  // Tiny blocks, blocks around the vector chunk and step, and ones that
  // cross a ring segment (at most 10 * 999 samples).
  std::vector<uint32_t> sizes(1 + in.u8() % 16);
  for (uint32_t &n : sizes) n = 1 + in.u16() % 12000;
  std::vector<uint16_t> words;
  while (in.left() >= 2) words.push_back(in.u16());
  if (words.empty()) return 0;
  const filtered plain = run(vector_path::plain, false, s, words, sizes);
  const filtered earlier = run(vector_path::plain, true, s, words, sizes);
  FUZZ_CHECK(plain.magnitudes == earlier.magnitudes);
  FUZZ_CHECK(plain.dc_sums == earlier.dc_sums);
  FUZZ_CHECK(plain.mag_sums == earlier.mag_sums);
  FUZZ_CHECK(plain.ring_positions == earlier.ring_positions);
  if (best_vector_path() == vector_path::plain) return 0;
  const filtered fast = run(best_vector_path(), false, s, words, sizes);
  FUZZ_CHECK(plain.magnitudes == fast.magnitudes);
  FUZZ_CHECK(plain.dc_sums == fast.dc_sums);
  FUZZ_CHECK(plain.mag_sums == fast.mag_sums);
  FUZZ_CHECK(plain.ring_positions == fast.ring_positions);
#ifdef TREVANIX_HAVE_AVX2_KERNELS
  if (best_vector_path() == vector_path::avx2) {
    std::vector<uint16_t> saturated;
    const filtered stepped = run_stepped(s, words, sizes, saturated);
    FUZZ_CHECK(plain.magnitudes == stepped.magnitudes);
    FUZZ_CHECK(plain.dc_sums == stepped.dc_sums);
    FUZZ_CHECK(plain.mag_sums == stepped.mag_sums);
    FUZZ_CHECK(plain.ring_positions == stepped.ring_positions);
    for (std::size_t i = 0; i < words.size(); ++i) {
      FUZZ_CHECK(saturated[i] == std::min<uint32_t>(plain.magnitudes[i], 65535));
    }
  }
#endif
  return 0;
}

// Words of every kind in blocks that cross every boundary the kernels have.
fuzz_seed_list trevanix_fuzz_seeds() {
  fuzz_seed_list seeds;
  for (uint8_t rate = 0; rate < 3; ++rate) {
    trevanix::fuzz::writer w;
    w.u8(rate);
    const uint32_t sizes[] = {1, 7, 15, 16, 17, 63, 64, 65, 1023, 1024, 1025, 6993, 7992, 9990, 11999};
    w.u8(static_cast<uint32_t>(std::size(sizes)) - 1);
    for (const uint32_t n : sizes) w.u16(n - 1);
    trevanix::fuzz::splitmix rng{rate + 1u};
    for (uint32_t i = 0; i < 12000; ++i) {
      const auto r = static_cast<uint32_t>(rng.next());
      // Mostly 12-bit words, some of any value, runs at the extremes.
      const uint32_t kind = (i / 700) % 4;
      w.u16(kind == 0 ? r % 4096 : kind == 1 ? r & 0xFFFF : kind == 2 ? 4095 - r % 3 : 2048 + r % 9);
    }
    seeds.emplace_back("s" + std::to_string(trevanix::fuzz::detecting_rate(rate)) + "_every_boundary",
                       std::move(w.out));
  }
  return seeds;
}
