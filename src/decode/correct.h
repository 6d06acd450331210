// Error correction by syndrome decoding: the residual of a damaged frame is
// the syndrome of its error pattern XOR the residual of the frame as sent,
// so where the sent residual is known a table of single- and two-bit
// syndromes names the bits to flip. The five DF bits are in no table; they
// are repaired by trial.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "decode/crc24.h"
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
  const uint64_t *repair_filter;  // both maps, built with the two-bit tables
};
extern const correction_tables &shared_correction;

// Slots of each index: about four times its entries.
constexpr uint32_t single_112_slot_bits = 9;
constexpr uint32_t single_56_slot_bits = 8;
constexpr uint32_t pair_112_slot_bits = 14;

// The repair filters: maps of bits over a residual's high bits, with the
// bit of every residual a lookup or a parity test could accept set; a
// residual whose bit is clear is in no table and fails every parity test.
// Both hold the residuals below 80 (the parity tests accept 0 and, for
// DF 11, codes below 80), which share one bit. The wide map, 2^17 bits,
// also holds the syndromes of all three tables, and serves only the
// residual of a DF 17-19 frame as sliced, the one residual the two-bit
// search reads; the narrow one, 2^14 bits, holds the single-bit tables'.
// Syndromes are as good as random in their high bits: 3.8 % and 1 % of the
// bits are set, so a residual of noise passes one time in 26 and in 100.
struct repair_filter_map {
  uint32_t shift;       // 24 - log2(bits)
  uint32_t first_word;  // where the map starts in the filter array
};
constexpr repair_filter_map wide_repair_filter{24 - 17, 0};
constexpr repair_filter_map narrow_repair_filter{24 - 14, (uint32_t{1} << 17) / 64};
constexpr uint32_t repair_filter_words = (uint32_t{1} << 17) / 64 + (uint32_t{1} << 14) / 64;

inline uint32_t repair_filter_position(repair_filter_map map, uint32_t residual) {
  return map.first_word * 64 + (residual >> map.shift);
}
inline void enter_in_repair_filter(uint64_t *filter, repair_filter_map map, uint32_t residual) {
  const uint32_t at = repair_filter_position(map, residual);
  filter[at / 64] |= uint64_t{1} << (at % 64);
}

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

// The DF-bit trials worth making for each received DF: bit i (mask 0x80 >> i
// on byte 0) is set when flipping it gives DF 11 or DF 17-19, the only
// formats a trial may accept. Most DFs have one or two such bits, and many
// none, so the trial loop visits only those, in the same order.
constexpr std::array<uint8_t, 32> make_trial_bits() {
  std::array<uint8_t, 32> bits{};
  for (uint32_t df = 0; df < 32; ++df) {
    for (uint32_t i = 0; i < 5; ++i) {
      const uint32_t flipped = df ^ (16u >> i);
      if (flipped == 11 || (flipped >= 17 && flipped <= 19)) bits[df] = static_cast<uint8_t>(bits[df] | 1u << i);
    }
  }
  return bits;
}
inline constexpr std::array<uint8_t, 32> df_trial_bits = make_trial_bits();

// The DFs with a trial to DF 11, which reads the residual over 7 bytes, and
// those with a trial to DF 17-19, which reads the one over 14.
constexpr uint32_t trial_formats_to(bool all_call) {
  uint32_t formats = 0;
  for (uint32_t df = 0; df < 32; ++df) {
    for (uint32_t i = 0; i < 5; ++i) {
      if (((df_trial_bits[df] >> i) & 1u) != 0 && ((df ^ (16u >> i)) == 11) == all_call) formats |= 1u << df;
    }
  }
  return formats;
}
inline constexpr uint32_t formats_with_all_call_trial = trial_formats_to(true);
inline constexpr uint32_t formats_with_squitter_trial = trial_formats_to(false);

// The DF-bit trial of correct_frame's first stage that verifies a frame of
// DF `df`, the first in trial order: its mask on byte 0 (0 when none does)
// and, for a trial to DF 17 that also needs one bit outside the DF field,
// that bit's entry in the 112-bit single table (no_entry otherwise).
// short_residual() and long_residual() give the frame's residuals over 7
// and 14 bytes; each is asked only when a trial of df needs it.
struct df_trial {
  uint8_t mask;
  uint32_t single_entry;
};
template <typename ShortResidual, typename LongResidual>
[[gnu::always_inline]] inline df_trial verifying_trial(uint32_t df, uint32_t correction_level,
                                                       ShortResidual short_residual,
                                                       LongResidual long_residual) {
  for (uint32_t trials = df_trial_bits[df]; trials != 0; trials &= trials - 1) {
    const auto i = static_cast<uint32_t>(std::countr_zero(trials));
    const auto mask = static_cast<uint8_t>(0x80u >> i);
    const uint32_t flipped = df ^ (16u >> i);
    if (flipped == 11) {
      if ((short_residual() ^ crc24_span_table[3][mask]) < 80) return {mask, no_entry};
    } else {
      const uint32_t r = long_residual() ^ crc24_span_table[10][mask];
      if (r == 0) return {mask, no_entry};
      if (correction_level >= 2 && flipped == 17) {
        const uint32_t entry = find_entry(shared_correction.single_index_112, r);
        if (entry != no_entry) return {mask, entry};
      }
    }
  }
  return {0, no_entry};
}

// Whether a DF-bit trial verifies a frame of DF `df` with these residuals
// over 7 and 14 bytes (each read only when df has a trial that needs it),
// without touching the frame.
inline bool a_trial_verifies(uint32_t df, uint32_t correction_level, uint32_t short_residual,
                             uint32_t long_residual) {
  return verifying_trial(df, correction_level, [=] { return short_residual; },
                         [=] { return long_residual; })
             .mask != 0;
}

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

// What the parity tests and repairs of a format read: a residual over 7 or
// 14 bytes, as (residual & keep) ^ flip, the keep of the other length 0. A
// DF-bit trial reads the residual with that bit flipped; DF 11 also reads
// its residual without the low seven bits.
struct residual_probe {
  uint32_t keep_short;
  uint32_t keep_long;
  uint32_t flip;
  repair_filter_map map;
};
constexpr uint32_t most_probes = 3;
struct format_probes {
  uint32_t count;
  std::array<residual_probe, most_probes> probe;  // past count: repeats of the first
};
// For each DF, what its parity tests and repairs read (correct.cpp).
extern const std::array<format_probes, 32> probes_of_format;

// False only when the frame can earn no verdict by its parity, whatever
// the correction level: the parity tests of DF 11 and DF 17-19 fail, and so
// would every lookup and test of correct_frame and correct_pair, each read
// through the repair filter. The address-parity test against confirmed
// addresses is not covered. Reads all 14 bytes (the last 7 of a short
// format in any state); needs the two-bit tables.
inline bool parity_may_verify(const uint8_t *frame) {
  const format_probes &probes = probes_of_format[frame[0] >> 3u];
  if (probes.count == 0) return false;
  // Both residuals and every probe, then one branch: the answer is almost
  // always no, and which probes a format makes is not predictable.
  const uint32_t short_residual = crc24_syndrome(frame, 7);
  const uint32_t long_residual = crc24_syndrome(frame, 14);
  const uint64_t *filter = shared_correction.repair_filter;
  uint64_t held = 0;
  for (const residual_probe &probe : probes.probe) {
    const uint32_t residual = (short_residual & probe.keep_short) | (long_residual & probe.keep_long);
    const uint32_t at = repair_filter_position(probe.map, residual ^ probe.flip);
    held |= filter[at / 64] >> (at % 64);
  }
  return (held & 1) != 0;
}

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
