#include "frontend/detect.h"

#include <gtest/gtest.h>

#include <vector>

#include "parser_fixture.h"

namespace trevanix {
namespace {

using namespace trevanix::testing;

// Magnitudes with the four pulses at `pulse` and the quiet chips at `quiet`.
template <uint32_t S>
std::vector<uint32_t> preamble(uint32_t pulse, uint32_t quiet) {
  std::vector<uint32_t> a(16 * S, 0);
  for (uint32_t chip = 0; chip < 16; ++chip) {
    const bool is_pulse = chip == 0 || chip == 2 || chip == 7 || chip == 9;
    a[chip * S] = is_pulse ? pulse : quiet;
  }
  return a;
}

TEST(PreambleTest, StrictInequalityAndZeroPulses) {
  // ratio 3/1: pulse 4 against twelve quiet chips of 1 is 12 vs 12.
  EXPECT_FALSE(preamble_passes<12>(preamble<12>(4, 1).data(), 3, 1));
  EXPECT_TRUE(preamble_passes<12>(preamble<12>(5, 1).data(), 3, 1));
  auto a = preamble<6>(1000, 0);
  EXPECT_TRUE(preamble_passes<6>(a.data(), 1, 1));
  a[7 * 6] = 0;
  EXPECT_FALSE(preamble_passes<6>(a.data(), 1000, 1)) << "a pulse of 0 never passes";
}

TEST(PreambleTest, FlatStreamPassesOnlyAboveTwelve) {
  const std::vector<uint32_t> flat(160, 50);
  EXPECT_TRUE(preamble_passes<10>(flat.data(), 13, 1));
  EXPECT_FALSE(preamble_passes<10>(flat.data(), 12, 1));
  EXPECT_FALSE(preamble_passes<10>(flat.data(), 1000, 84));
}

TEST(PreambleTest, ExactForWordsAboveTwelveBits) {
  // Magnitudes from 16-bit words reach 9 * 327675; the products need more
  // than 32 bits.
  const uint32_t big = 9 * 327675;
  auto a = preamble<12>(big, big / 12);
  EXPECT_TRUE(preamble_passes<12>(a.data(), 1000, 999));
  EXPECT_FALSE(preamble_passes<12>(a.data(), 999, 1000));
}

TEST(Detector, CarryAcrossBlocks) {
  auto p = make_parser({.chip_samples = 12});
  std::vector<uint32_t> m(2880, 0);
  for (uint32_t i = 0; i < m.size(); ++i) m[i] = i;
  detect_preambles(p->detector, decoding(*p), m.data(), 2880, 0);
  EXPECT_EQ(p->detector.carry_window[0], 0u);
  EXPECT_EQ(p->detector.carry_window[2879], 2879u);

  // A short piece placed behind the tail shifts the tail by its length.
  for (uint32_t i = 0; i < 100; ++i) p->detector.carry_window[2880 + i] = 5000 + i;
  detect_in_window(p->detector, decoding(*p), 100, 2880);
  EXPECT_EQ(p->detector.carry_window[0], 100u);
  EXPECT_EQ(p->detector.carry_window[2779], 2879u);
  EXPECT_EQ(p->detector.carry_window[2780], 5000u);
  EXPECT_EQ(p->detector.carry_window[2879], 5099u);
}

}  // namespace
}  // namespace trevanix
