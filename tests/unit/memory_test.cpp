#include "common/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace
}  // namespace trevanix
