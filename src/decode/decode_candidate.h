// Judges one candidate position: slices a frame, classifies it by format
// against its parity and the address table, tries one repair when allowed,
// measures its level and hands frames with a verdict to the address table.
#pragma once

#include <cstdint>

#include "common/avx2.h"
#include "track/address_table.h"
#include "track/output_queue.h"

namespace trevanix {

// The decoder's settings, from the creation arguments.
struct decoder {
  uint32_t correction_level;
  uint32_t accept_weak;
  uint32_t mag_len;  // the conditioner's windows, which scale the level
  uint32_t dc_len;
};

// What a judgement reads and where its verdict goes: the decoder's
// settings, the address table and the queue of accepted frames.
struct decode_context {
  const decoder &settings;
  address_table &table;
  output_queue &queue;
};

// m points at the candidate's first data chip (16 chips after the first
// preamble pulse); m[0 .. 223 * S] must be readable. Specialised for
// S = 6, 10 and 12.
template <uint32_t S>
void decode_candidate(const decode_context &context, const uint32_t *m, uint64_t timestamp);

// The same judgement for a frame whose 14 bytes are sliced already from m
// (as decode_candidate slices them).
template <uint32_t S>
void decode_sliced(const decode_context &context, const uint32_t *m, const uint8_t *sliced,
                   uint64_t timestamp);

// The AVX2 scan's decoder of a lone candidate: decode_candidate, which is
// its plain twin, with shortcuts for candidates that can earn nothing.
template <uint32_t S>
void decode_lone(const decode_context &context, const uint32_t *m, uint64_t timestamp);

extern template void decode_lone<6>(const decode_context &, const uint32_t *, uint64_t);
extern template void decode_lone<10>(const decode_context &, const uint32_t *, uint64_t);
extern template void decode_lone<12>(const decode_context &, const uint32_t *, uint64_t);
extern template void decode_sliced<6>(const decode_context &, const uint32_t *, const uint8_t *, uint64_t);
extern template void decode_sliced<10>(const decode_context &, const uint32_t *, const uint8_t *, uint64_t);
extern template void decode_sliced<12>(const decode_context &, const uint32_t *, const uint8_t *, uint64_t);
extern template void decode_candidate<6>(const decode_context &, const uint32_t *, uint64_t);
extern template void decode_candidate<10>(const decode_context &, const uint32_t *, uint64_t);
extern template void decode_candidate<12>(const decode_context &, const uint32_t *, uint64_t);

#ifdef TREVANIX_HAVE_AVX2_KERNELS
// The AVX2 scan's group decoder: decode_sliced for each neighbouring
// candidate m + k, k the set bits of lanes (below 256) in ascending order,
// frames[k] its sliced bytes (slice_eight_avx2) and first + k its
// timestamp. repeats holds lanes k >= 1 whose 14 bytes equal lane k - 1's
// (any subset of them will do; slice_group_avx2 finds them all). The
// levels of the group are measured together with AVX2
// (decode_neighbours_avx2.h), so it is called only on that path; its plain
// twin is decode_sliced at each lane. m[0 .. 224 * S + 7] must be readable.
template <uint32_t S>
TREVANIX_AVX2_CLMUL void decode_neighbours(const decode_context &context, const uint32_t *m,
                                           const uint8_t (&frames)[8][16], uint32_t lanes, uint32_t repeats,
                                           uint64_t first);

#define TREVANIX_DECODE_NEIGHBOURS(S)                                                         \
  extern template void decode_neighbours<S>(const decode_context &, const uint32_t *,        \
                                            const uint8_t (&)[8][16], uint32_t, uint32_t, uint64_t);
TREVANIX_DECODE_NEIGHBOURS(6)
TREVANIX_DECODE_NEIGHBOURS(10)
TREVANIX_DECODE_NEIGHBOURS(12)
#undef TREVANIX_DECODE_NEIGHBOURS
#endif

// The signal level of a frame of frame_len bytes: the mean contrast per
// bit over the magnitude scale, 200 scaled to 65535, saturating, at least 1.
uint32_t signal_level(uint32_t contrast_sum, uint32_t mag_len, uint32_t dc_len, uint32_t frame_len);

}  // namespace trevanix
