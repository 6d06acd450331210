// Every allocation of the library goes through here: 32-byte-aligned arrays
// for the handle, its arrays and the shared tables, plain blocks for output
// nodes. The test-flavoured build counts them here and can make any chosen
// one fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace trevanix {

constexpr std::size_t array_alignment = 32;

// Returns null when memory runs out (or when a test makes this one fail).
void *allocate_aligned(std::size_t bytes);
// Takes the block back whatever it was filled with, tables published as
// read-only included; null is ignored.
void release_aligned(const void *p);

void *allocate_node(std::size_t bytes);
void release_node(void *p);

template <typename T>
T *allocate_array(std::size_t count) {
  // On 32-bit targets a large block's byte count would wrap to a small
  // request; refuse it instead, so the caller takes its fallback.
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T *>(allocate_aligned(count * sizeof(T)));
}

// An array of count zeros, or null.
template <typename T>
T *allocate_zeroed(std::size_t count) {
  T *a = allocate_array<T>(count);
  if (a != nullptr) std::memset(a, 0, count * sizeof(T));
  return a;
}

#ifdef TREVANIX_TEST_HOOKS
// Failure injection: the n-th allocation from now (1-based) and every later
// one fails while `fail_from` is nonzero; 0 switches it off. A test that
// uses it runs one thread.
void set_allocation_failure(std::size_t fail_from);
std::size_t allocation_count();
#endif

}  // namespace trevanix
