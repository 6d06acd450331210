/*
 * Checks crc24_syndrome against independent answers: a bit-by-bit remainder, residuals worked out
 * by hand for single bits, and a known clean frame. The fixture requires build_shared_tables to
 * succeed before each test body runs. Where the AVX2 kernels are built in, their residuals must in
 * turn equal those of crc24_syndrome. Random frames come from fixed seeds, so a failing frame
 * comes back on the next run.
 */
#include "decode/crc24.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "common/vector_path.h"
#include "decode/crc24_clmul.h"
#include "decode/shared_tables.h"
#include "modes_frame.h"

namespace trevanix {
namespace {

class Parity : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(build_shared_tables(0)); }
};

// Bit by bit, independent of the table: the renderer's remainder XORed
// with the received parity.
uint32_t bitwise_residual(const uint8_t *frame, uint32_t length) {
  // The parity is the last three bytes: k is 11 for 14 bytes and 4 for 7, so length must be at
  // least 3.
  const uint32_t k = length - 3;
  return render::crc24_remainder(frame, length) ^
         (uint32_t{frame[k]} << 16 | uint32_t{frame[k + 1]} << 8 | frame[k + 2]);
}

TEST_F(Parity, TableEntries) {
  EXPECT_EQ(crc24_table[0], 0u);
  // Byte 1 stands for x^24, whose remainder is the low 24 bits of the generator, so this entry
  // pins the polynomial.
  EXPECT_EQ(crc24_table[1], 0xFFF409u);
  for (uint32_t e : crc24_table) EXPECT_LT(e, 1u << 24);
}

TEST_F(Parity, MatchesBitwiseRemainderOnRandomFrames) {
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    std::array<uint8_t, 14> f;
    for (auto &b : f) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(crc24_syndrome(f.data()), bitwise_residual(f.data(), frame_length(f[0])));
    EXPECT_EQ(crc24_syndrome(f.data(), 14), bitwise_residual(f.data(), 14));
    EXPECT_EQ(crc24_syndrome(f.data(), 7), bitwise_residual(f.data(), 7));
  }
}

TEST_F(Parity, KnownPositionsAndLengths) {
  std::array<uint8_t, 14> f{};
  EXPECT_EQ(crc24_syndrome(f.data(), 7), 0u);
  EXPECT_EQ(crc24_syndrome(f.data(), 14), 0u);
  struct bit_case {
    uint32_t length, bit, residual;
  };
  // The last bit of a frame leaves 1; the first parity bit, 24 from the end, leaves 0x800000: 56 -
  // 24 = 32 and 112 - 24 = 88.
  for (const bit_case c : {bit_case{7, 55, 1}, bit_case{7, 32, 0x800000}, bit_case{14, 111, 1},
                           bit_case{14, 88, 0x800000}}) {
    f = {};
    f[c.bit / 8] = static_cast<uint8_t>(0x80u >> (c.bit % 8));
    EXPECT_EQ(crc24_syndrome(f.data(), c.length), c.residual) << c.bit;
  }
  // A 56-bit format is judged on its first 7 bytes only.
  f = {0x5D, 0x48, 0x40, 0xD6, 0x20, 0x2C, 0xC3};
  // 0x5D >> 3 is 11, a short format. The assignment zeroed bytes 7 to 13, and overwriting them
  // must not move the residual.
  const uint32_t r = crc24_syndrome(f.data());
  for (uint32_t i = 7; i < 14; ++i) f[i] = 0xA5;
  EXPECT_EQ(crc24_syndrome(f.data()), r);
}

TEST_F(Parity, LinearInTheParityField) {
  std::array<uint8_t, 14> f{0x8D, 0x48, 0x40, 0xD6, 0x20, 0x2C, 0xC3, 0x71, 0xC3, 0x2C, 0xE0, 0x57, 0x60, 0x98};
  EXPECT_EQ(crc24_syndrome(f.data()), 0u) << "a known clean extended squitter";
  f[11] ^= 0x12;
  f[12] ^= 0x34;
  f[13] ^= 0x56;
  EXPECT_EQ(crc24_syndrome(f.data()), 0x123456u);
}

#ifdef TREVANIX_HAVE_AVX2_KERNELS
// The AVX2 path's residuals by carry-less multiplication: random frames,
// and frames of one bit (each bit's remainder, parity bits included) and of
// all ones, at both lengths.
TEST_F(Parity, CarrylessResidualsMatchTheTable) {
  if (best_vector_path() != vector_path::avx2) GTEST_SKIP() << "no AVX2 on this CPU";
  std::mt19937 rng(24);
  std::vector<std::array<uint8_t, 16>> frames;
  for (uint32_t bit = 0; bit < 112; ++bit) {
    std::array<uint8_t, 16> f{};
    f[bit / 8] = static_cast<uint8_t>(0x80u >> (bit % 8));
    frames.push_back(f);
  }
  std::array<uint8_t, 16> ones;
  ones.fill(0xFF);
  frames.push_back(ones);
  for (uint32_t n = 0; n < 20000; ++n) {
    // All 16 bytes are random, so the kernels agree with the table only if they ignore what lies
    // beyond byte 14 or byte 7.
    std::array<uint8_t, 16> f;
    for (auto &byte : f) byte = static_cast<uint8_t>(rng());
    frames.push_back(f);
  }
  for (const auto &f : frames) {
    ASSERT_EQ(crc24_syndrome_14_clmul(f.data()), crc24_syndrome(f.data(), 14));
    ASSERT_EQ(crc24_syndrome_7_clmul(f.data()), crc24_syndrome(f.data(), 7));
  }
}
#endif

}  // namespace
}  // namespace trevanix
