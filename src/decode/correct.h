// Error correction by syndrome decoding: the residual of a damaged frame is
// the syndrome of its error pattern XOR the residual of the frame as sent,
// so where the sent residual is known a table of single- and two-bit
// syndromes names the bits to flip. The five DF bits are in no table; they
// are repaired by trial.
#pragma once

#include <cstdint>

#include "decode/syndrome_index.h"

namespace trevanix {

struct syndrome_entry {
  uint32_t syndrome;
  uint32_t bit;
};

struct pair_syndrome_entry {
  uint32_t syndrome;
  uint16_t bit1;  // bit1 < bit2
  uint16_t bit2;
};

// Bits 5..111, 5..55 and every pair 5 <= bit1 < bit2 <= 111, sorted by syndrome.
constexpr uint32_t single_112_entries = 107;
constexpr uint32_t single_56_entries = 51;
constexpr uint32_t pair_112_entries = 5671;

// The process-wide correction tables and their lookups (a syndrome's
// position in its table). build_shared_tables fills them once, under its
// guard, before any parser that repairs exists; everything else reaches
// them only through this read-only view.
struct correction_tables {
  const syndrome_entry *single_table_112;
  const syndrome_entry *single_table_56;
  const pair_syndrome_entry *pair_table_112;
  syndrome_index single_index_112;
  syndrome_index single_index_56;
  syndrome_index pair_index_112;
};
extern const correction_tables &shared_correction;

// Slots of each index: about four times its entries.
constexpr uint32_t single_112_slot_bits = 9;
constexpr uint32_t single_56_slot_bits = 8;
constexpr uint32_t pair_112_slot_bits = 14;

// Fills the n - 5 entries for a frame of n = 112 or 56 bits and sorts them.
void build_single_table(syndrome_entry *table, uint32_t n);
void build_pair_table(pair_syndrome_entry *table);

inline void flip_bit(uint8_t *frame, uint32_t bit) {
  frame[bit / 8] = static_cast<uint8_t>(frame[bit / 8] ^ (0x80u >> (bit % 8)));
}

#ifdef TREVANIX_TEST_HOOKS
// Flips the one bit of the n-bit table (n = 112 or 56) whose syndrome is
// the frame's residual: returns 1, or 0 with the frame untouched.
uint32_t correct_single(uint8_t *frame, uint32_t n);
#endif

// One repair attempt: the DF-bit trial, then the single-bit search for the
// frame's format. Returns the number of bits flipped (0, 1 or 2). After 0
// the frame is as it came in, except for a DF 11 frame (then discarded).
uint32_t correct_frame(uint8_t *frame, uint32_t correction_level);

// correct_frame for a frame whose residual over the length its byte 0
// announces (crc24_syndrome(frame)) is known already: the same result
// without computing it again.
uint32_t correct_frame_with_residual(uint8_t *frame, uint32_t correction_level, uint32_t residual);

// Two wrong bits outside the DF field of a DF 17-19 frame: returns 2 after
// flipping them, or 0 with the frame untouched.
uint32_t correct_pair(uint8_t *frame);

// correct_pair for a frame whose residual over 14 bytes is known already.
uint32_t correct_pair_with_residual(uint8_t *frame, uint32_t residual);

// Starts loading the two-bit index's slot for a frame whose residual is
// `residual`, so that correct_pair, if it follows, does not wait for it:
// the index is too large to stay cached between the rare repairs.
inline void prefetch_pair_lookup(uint32_t residual) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(shared_correction.pair_index_112.keys +
                     home_slot(residual, shared_correction.pair_index_112.shift));
#else
  (void)residual;
#endif
}

}  // namespace trevanix
