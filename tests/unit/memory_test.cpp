#include "common/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/parser.h"
#include "parser_fixture.h"

namespace trevanix {
namespace {

TEST(Memory, AlignedArraysAndRefusedSizes) {
  auto *a = allocate_array<uint32_t>(1001);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % array_alignment, 0u);
  a[1000] = 7;
  release_aligned(a);
  release_aligned(nullptr);
  // A count whose byte size wraps (a 2^30 + 1 sample block on a 32-bit
  // target) is refused rather than served with a tiny block.
  EXPECT_EQ(allocate_array<uint32_t>(SIZE_MAX / sizeof(uint32_t) + 1), nullptr);
  EXPECT_EQ(allocate_aligned(SIZE_MAX - 8), nullptr);
}

TEST(Memory, TheWorkingBufferStaysCappedWhateverTheBlock) {
  // The buffer follows the largest block only up to a cap; beyond it the
  // block is examined in pieces.
  auto p = testing::make_parser({.chip_samples = 10});
  const std::vector<uint16_t> big((std::size_t{1} << 23) + 7, 2048);
  adsb_parser_process(p.get(), big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_LE(p->magnitude_capacity, max_piece_samples);
  EXPECT_EQ(adsb_parser_get_timestamp(p.get()), big.size());
}

}  // namespace
}  // namespace trevanix
