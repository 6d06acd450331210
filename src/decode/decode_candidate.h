// Judges one candidate position: slices a frame, classifies it by format
// against its parity and the address table, tries one repair when allowed,
// measures its level and hands frames with a verdict to the address table.
#pragma once

#include <cstdint>

struct adsb_parser;

namespace trevanix {

// m points at the candidate's first data chip (16 chips after the first
// preamble pulse); m[0 .. 223 * S] must be readable. Specialised for
// S = 6, 10 and 12.
template <uint32_t S>
void decode_candidate(adsb_parser &parser, const uint32_t *m, uint64_t timestamp);

// The same judgement for a frame whose 14 bytes are sliced already from m
// (as decode_candidate slices them; the preamble scan slices neighbouring
// candidates together).
template <uint32_t S>
void decode_sliced(adsb_parser &parser, const uint32_t *m, const uint8_t *sliced,
                   uint64_t timestamp);

// decode_sliced for each neighbouring candidate m + k, k the set bits of
// lanes (below 256) in ascending order, frames[k] its sliced bytes and
// first + k its timestamp. The AVX2 path's group decoder: the levels of the
// group are measured together with AVX2, so it is called only on that path;
// m[0 .. 224 * S + 7] must be readable.
template <uint32_t S>
void decode_neighbours(adsb_parser &parser, const uint32_t *m, const uint8_t (&frames)[8][16],
                       uint32_t lanes, uint64_t first);

extern template void decode_sliced<6>(adsb_parser &, const uint32_t *, const uint8_t *, uint64_t);
extern template void decode_sliced<10>(adsb_parser &, const uint32_t *, const uint8_t *, uint64_t);
extern template void decode_sliced<12>(adsb_parser &, const uint32_t *, const uint8_t *, uint64_t);
extern template void decode_candidate<6>(adsb_parser &, const uint32_t *, uint64_t);
extern template void decode_candidate<10>(adsb_parser &, const uint32_t *, uint64_t);
extern template void decode_candidate<12>(adsb_parser &, const uint32_t *, uint64_t);
extern template void decode_neighbours<6>(adsb_parser &, const uint32_t *, const uint8_t (&)[8][16],
                                          uint32_t, uint64_t);
extern template void decode_neighbours<10>(adsb_parser &, const uint32_t *, const uint8_t (&)[8][16],
                                           uint32_t, uint64_t);
extern template void decode_neighbours<12>(adsb_parser &, const uint32_t *, const uint8_t (&)[8][16],
                                           uint32_t, uint64_t);

// The signal level of a frame of frame_len bytes: the mean contrast per
// bit over the magnitude scale, 200 scaled to 65535, saturating, at least 1.
uint32_t signal_level(uint32_t contrast_sum, uint32_t mag_len, uint32_t dc_len, uint32_t frame_len);

}  // namespace trevanix
