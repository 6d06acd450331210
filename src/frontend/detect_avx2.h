// The preamble scan with AVX2: eight positions per step, the same test and
// the same candidates, decoded in the same order as the plain scan.
#pragma once

#include <cstdint>

#include "common/avx2.h"
#include "frontend/detect.h"

#ifdef TREVANIX_HAVE_AVX2_KERNELS
namespace trevanix {

// Tests positions [0, n) of a, stamping position i with first + i, and
// decodes each candidate. Only for S = 6, 10, 12 on a CPU with AVX2.
template <uint32_t S>
void scan_avx2(const detector &d, const decode_context &context, const uint32_t *a, uint32_t n,
               uint64_t first);

// The same with a16[j] = min(a[j], 65535) for the test, which every
// window reads: a16[0 .. n + 240 * S - 1).
template <uint32_t S>
void scan_saturated_avx2(const detector &d, const decode_context &context, const uint32_t *a,
                         const uint16_t *a16, uint32_t n, uint64_t first);

extern template void scan_saturated_avx2<6>(const detector &, const decode_context &, const uint32_t *, const uint16_t *, uint32_t, uint64_t);
extern template void scan_saturated_avx2<10>(const detector &, const decode_context &, const uint32_t *, const uint16_t *, uint32_t, uint64_t);
extern template void scan_saturated_avx2<12>(const detector &, const decode_context &, const uint32_t *, const uint16_t *, uint32_t, uint64_t);
extern template void scan_avx2<6>(const detector &, const decode_context &, const uint32_t *, uint32_t, uint64_t);
extern template void scan_avx2<10>(const detector &, const decode_context &, const uint32_t *, uint32_t, uint64_t);
extern template void scan_avx2<12>(const detector &, const decode_context &, const uint32_t *, uint32_t, uint64_t);

#ifdef TREVANIX_TEST_HOOKS
// The same scan, appending the passing positions to out instead of decoding
// them.
template <uint32_t S>
void list_passing_avx2(const uint32_t *a, uint32_t n, uint32_t num, uint32_t den,
                       std::vector<uint32_t> &out);

// The scan reading the test's values from a16 = min(a, 65535); a must be
// below 2^28 as conditioning gives.
template <uint32_t S>
void list_passing_saturated_avx2(const uint32_t *a, const uint16_t *a16, uint32_t n, uint32_t num,
                                 uint32_t den, std::vector<uint32_t> &out);
#endif

}  // namespace trevanix
#endif
