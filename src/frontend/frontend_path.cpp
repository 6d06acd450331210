/*
 * Chooses between the plain and AVX2 loops: the CPU is probed once, and a process-wide atomic
 * overrides that result until released.
 */
#include "frontend/frontend_path.h"

#include <atomic>

namespace trevanix {
namespace {

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TREVANIX_X86_DISPATCH 1
#endif

frontend_path detect_best() {
#ifdef TREVANIX_X86_DISPATCH
  // Needed before the feature query in case this runs from a static initialiser, ahead of
  // constructors.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return frontend_path::avx2;
#endif
  return frontend_path::plain;
}

// Unset means "the best path"; a forced path is stored as its value + 1.
std::atomic<uint32_t> forced_path{0};

}  // namespace

frontend_path best_frontend_path() {
  static const frontend_path best = detect_best();
  return best;
}

frontend_path frontend_path_in_use() {
  // Relaxed order is enough because no other data is published through this value.
  const uint32_t forced = forced_path.load(std::memory_order_relaxed);
  // Stored 1 gives plain and 2 gives avx2; zero is tested first, since subtracting would wrap it.
  return forced == 0 ? best_frontend_path() : static_cast<frontend_path>(forced - 1);
}

frontend_path force_frontend_path(frontend_path path) {
  const frontend_path set =
      path == frontend_path::avx2 && best_frontend_path() != frontend_path::avx2
          ? frontend_path::plain
          : path;
  forced_path.store(static_cast<uint32_t>(set) + 1, std::memory_order_relaxed);
  return set;
}

void release_frontend_path() { forced_path.store(0, std::memory_order_relaxed); }

const char *frontend_path_name(frontend_path path) {
  switch (path) {
    case frontend_path::plain: return "plain";
    case frontend_path::avx2: return "avx2";
  }
  return "?";
}

}  // namespace trevanix
