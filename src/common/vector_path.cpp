#include "common/vector_path.h"

#include "common/avx2.h"

#ifdef TREVANIX_TEST_HOOKS
#include <atomic>
#endif

namespace trevanix {
namespace {

vector_path detect_best() {
#ifdef TREVANIX_HAVE_AVX2_KERNELS
  __builtin_cpu_init();
  // Every CPU with AVX2 has carry-less multiplication too, which the group
  // decoder's residuals use; both are asked for all the same.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul")) return vector_path::avx2;
#endif
  return vector_path::plain;
}

#ifdef TREVANIX_TEST_HOOKS
// Unset means "the best path"; a forced path is stored as its value + 1.
std::atomic<uint32_t> forced_path{0};
#endif

}  // namespace

vector_path best_vector_path() {
  static const vector_path best = detect_best();
  return best;
}

#ifdef TREVANIX_TEST_HOOKS
vector_path vector_path_in_use() {
  const uint32_t forced = forced_path.load(std::memory_order_relaxed);
  return forced == 0 ? best_vector_path() : static_cast<vector_path>(forced - 1);
}

vector_path force_vector_path(vector_path path) {
  const vector_path set =
      path == vector_path::avx2 && best_vector_path() != vector_path::avx2 ? vector_path::plain : path;
  forced_path.store(static_cast<uint32_t>(set) + 1, std::memory_order_relaxed);
  return set;
}

void release_vector_path() { forced_path.store(0, std::memory_order_relaxed); }

const char *vector_path_name(vector_path path) {
  switch (path) {
    case vector_path::plain: return "plain";
    case vector_path::avx2: return "avx2";
  }
  return "?";
}
#endif

}  // namespace trevanix
