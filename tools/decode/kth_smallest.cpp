#include "decode/kth_smallest.h"

#include <algorithm>

namespace trevanix::tool {

namespace {

// Moves the values of [from, to) for which `before` holds to the front, in
// one pass that swaps at every step and advances the boundary by the test's
// outcome; returns the boundary.
template <typename Test>
size_t partition_by(double *v, size_t from, size_t to, Test before) {
  size_t boundary = from;
  for (size_t i = from; i < to; ++i) {
    const double x = v[i];
    v[i] = v[boundary];
    v[boundary] = x;
    boundary += before(x) ? 1u : 0u;
  }
  return boundary;
}

}  // namespace

double kth_smallest(double *v, size_t n, size_t k) {
  size_t lo = 0, hi = n;  // the k-th smallest lies in [lo, hi)
  while (hi - lo > 16) {
    const double a = v[lo], b = v[lo + (hi - lo) / 2], c = v[hi - 1];
    const double pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));  // the median of three
    const size_t less = partition_by(v, lo, hi, [pivot](double x) { return x < pivot; });
    if (k < less) {
      hi = less;
      continue;
    }
    // The pivot is one of the values, so its equals are at least one: each
    // round shrinks the range.
    const size_t equal = partition_by(v, less, hi, [pivot](double x) { return !(pivot < x); });
    if (k < equal) return pivot;
    lo = equal;
  }
  std::sort(v + lo, v + hi);
  return v[k];
}

}  // namespace trevanix::tool
