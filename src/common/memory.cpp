#include "common/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef TREVANIX_TEST_HOOKS
#include <atomic>
#endif

namespace trevanix {
namespace {

#ifdef TREVANIX_TEST_HOOKS
// Relaxed is enough: a test that injects failures runs one thread.
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> failing_from{0};

bool should_fail() {
  const std::size_t n = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::size_t from = failing_from.load(std::memory_order_relaxed);
  return from != 0 && n >= from;
}
#else
constexpr bool should_fail() { return false; }
#endif

}  // namespace

// The runtime's aligned allocators differ between platforms, so the
// alignment is done here: over-allocate, align, and keep the block's start
// just below the aligned pointer.
void *allocate_aligned(std::size_t bytes) {
  if (should_fail()) return nullptr;
  const std::size_t extra = array_alignment + sizeof(void *);
  if (bytes > SIZE_MAX - extra) return nullptr;
  void *block = std::malloc(bytes + extra);
  if (block == nullptr) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block) + sizeof(void *);
  const std::uintptr_t aligned = (start + array_alignment - 1) & ~std::uintptr_t{array_alignment - 1};
  void *result = reinterpret_cast<void *>(aligned);
  std::memcpy(static_cast<char *>(result) - sizeof(void *), &block, sizeof(void *));
  return result;
}

void release_aligned(const void *p) {
  if (p == nullptr) return;
  void *block;
  std::memcpy(&block, static_cast<const char *>(p) - sizeof(void *), sizeof(void *));
  std::free(block);
}

void *allocate_node(std::size_t bytes) {
  if (should_fail()) return nullptr;
  return std::malloc(bytes);
}

void release_node(void *p) { std::free(p); }

#ifdef TREVANIX_TEST_HOOKS
void set_allocation_failure(std::size_t fail_from) {
  if (fail_from == 0) {
    failing_from.store(0, std::memory_order_relaxed);
    return;
  }
  failing_from.store(allocations.load(std::memory_order_relaxed) + fail_from, std::memory_order_relaxed);
}

std::size_t allocation_count() { return allocations.load(std::memory_order_relaxed); }
#endif

}  // namespace trevanix
