// What every AVX2 kernel of the library needs: whether this compiler can
// build them at all (x86 with GNU extensions; whether the CPU can run them
// is decided once by vector_path), and the attribute that compiles one
// function for AVX2 while the rest of the library stays at the baseline.
// A kernel's file is compiled whole inside TREVANIX_HAVE_AVX2_KERNELS, and
// so is every call of it.
#pragma once

#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TREVANIX_HAVE_AVX2_KERNELS 1
#define TREVANIX_AVX2 __attribute__((target("avx2")))
// AVX2 and carry-less multiplication, which every AVX2 CPU has
// (vector_path asks for both).
#define TREVANIX_AVX2_CLMUL __attribute__((target("avx2,pclmul")))

namespace trevanix {

// Eight 32-bit values from p, aligned or not.
TREVANIX_AVX2 inline __m256i load_eight(const uint32_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

}  // namespace trevanix
#endif
