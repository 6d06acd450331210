// Which implementation of the front end's inner loops runs: the plain
// reference code, or a vector version the CPU supports. The choice is made
// once per process from the CPU's features; every path gives bit-identical
// results, so the choice never changes what a parser delivers.
#pragma once

#include <cstdint>

namespace trevanix {

enum class frontend_path : uint32_t { plain, avx2 };

// The fastest path this CPU supports.
frontend_path best_frontend_path();

// The path in use now: the best one unless a test or benchmark forced one.
frontend_path frontend_path_in_use();

// Forces a path for the whole process (for tests and benchmarks that compare
// paths). A path the CPU lacks falls back to plain; returns the path set.
frontend_path force_frontend_path(frontend_path path);

// Back to the best path.
void release_frontend_path();

const char *frontend_path_name(frontend_path path);

}  // namespace trevanix
