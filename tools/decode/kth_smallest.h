// The k-th smallest of a few hundred values, as std::nth_element would put
// at position k, without a branch on the values: the noise floor's median
// runs once per block on values in no order, where the branches of a
// quickselect miss about one time in two.
#pragma once

#include <cstddef>

namespace trevanix::tool {

// Reorders values[0 .. n) and returns the k-th smallest (0 = the least);
// k < n. The values must be ordered by < (no NaN).
double kth_smallest(double *values, size_t n, size_t k);

}  // namespace trevanix::tool
