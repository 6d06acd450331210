// Which implementation of the vector kernels runs: the plain reference
// code, or the AVX2 twins when the CPU has AVX2. Every kernel with a
// vector form (conditioning, the preamble scan with its group decoder, the
// ageing of the address table) is chosen by this one switch, at run time;
// every path gives bit-identical results, so the choice never changes what
// a parser delivers.
#pragma once

#include <cstdint>

namespace trevanix {

enum class vector_path : uint32_t { plain, avx2 };

// The fastest path this CPU supports, found once per process.
vector_path best_vector_path();

// The path the kernels take now.
#ifndef TREVANIX_TEST_HOOKS
inline vector_path vector_path_in_use() { return best_vector_path(); }
#else
// The best one unless a test or benchmark forced one.
vector_path vector_path_in_use();

// Forces a path for the whole process (for tests and benchmarks that compare
// paths). A path the CPU lacks falls back to plain; returns the path set.
vector_path force_vector_path(vector_path path);

// Back to the best path.
void release_vector_path();

const char *vector_path_name(vector_path path);
#endif

}  // namespace trevanix
