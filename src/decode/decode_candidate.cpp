#include "decode/decode_candidate.h"

#include <array>
#include <bit>
#include <cstring>

#include "decode/correct.h"
#include "decode/crc24.h"
#include "decode/crc24_clmul.h"
#include "decode/decode_neighbours_avx2.h"
#include "decode/formats.h"

namespace trevanix {
namespace {

// True when a candidate whose byte 0 is this can earn no verdict now.
inline bool hopeless(const decode_context &context, uint8_t byte0) {
  const uint32_t formats = context.table.tracked_count == 0
                               ? discarded_formats | confirmed_only_formats
                               : discarded_formats;
  return (formats & df_bit(byte0 >> 3u)) != 0;
}

// True when judge would surely give the sliced frame no verdict. Most
// candidates are noise that fails every parity test and repair, and the
// repair filter shows that for almost all of them at once (it is built
// with the two-bit tables). Only a confirmed address can verify a format
// whose parity carries one, which the filter does not cover.
inline bool surely_no_verdict(const decode_context &context, const uint8_t *sliced) {
  const bool table_may_verify =
      context.table.tracked_count != 0 && (address_parity_formats & df_bit(sliced[0] >> 3u));
  return context.settings.correction_level >= 2 && !table_may_verify && !parity_may_verify(sliced);
}

// A bit is 1 when its first chip is stronger than its second: the borrow
// of second - first, taken in 64 bits (exact for any magnitudes), which
// compiles to fewer steps than a comparison turned into a bit.
template <uint32_t S>
uint8_t slice_byte(const uint32_t *m, uint32_t byte) {
  const uint32_t *bit = m + byte * 16 * S;
  uint64_t value = 0;
  for (uint32_t k = 0; k < 8; ++k) {
    value = value * 2 + ((uint64_t{bit[2 * S * k + S]} - uint64_t{bit[2 * S * k]}) >> 63);
  }
  return static_cast<uint8_t>(value);
}

// slice_byte for the lone candidates of the AVX2 scan, where most of the
// decoder's time is slicing noise: on x86 each bit is one comparison whose
// borrow (second < first, as above) is added in with carry, where compilers
// make three steps of it.
template <uint32_t S>
uint8_t slice_lone_byte(const uint32_t *m, uint32_t byte) {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  const uint32_t *bit = m + byte * 16 * S;
  uint32_t value = 0;
  for (uint32_t k = 0; k < 8; ++k) {
    asm("cmpl %2, %1\n\tadcl %0, %0" : "+r"(value) : "r"(bit[2 * S * k + S]), "m"(bit[2 * S * k]) : "cc");
  }
  return static_cast<uint8_t>(value);
#else
  return slice_byte<S>(m, byte);
#endif
}

template <uint32_t S>
uint32_t contrast_sum(const uint32_t *m, uint32_t nbits) {
  uint32_t sum = 0;
  for (uint32_t k = 0; k < nbits; ++k) {
    const uint32_t a = m[2 * S * k];
    const uint32_t b = m[2 * S * k + S];
    sum += a > b ? a - b : b - a;
  }
  return sum;
}

// The residual over the length byte 0 announces, with each length's table
// rows fixed at compile time.
inline uint32_t residual_of(const uint8_t *frame) {
  return (frame[0] & 0x80) ? crc24_syndrome(frame, 14) : crc24_syndrome(frame, 7);
}

uint32_t address_field(const uint8_t *frame) {
  return static_cast<uint32_t>(frame[1]) << 16 | static_cast<uint32_t>(frame[2]) << 8 | frame[3];
}

enum class pass_result { verdict, no_verdict, discard };

// One classification pass over the frame as it stands.
pass_result classify(const decode_context &context, const uint8_t *frame, frame_hand_off &out) {
  const address_table &table = context.table;
  const uint32_t df = frame[0] >> 3u;
  out.df = df;
  if (announcing_formats & df_bit(df)) {
    out.residual = residual_of(frame);
    out.address = address_field(frame);
    if (out.address == 0) return pass_result::discard;
    if (out.residual == 0) {
      out.slot = find_address(table, out.address);
      out.verdict = verdict_parity;
      return pass_result::verdict;
    }
    if (df == 11 && out.residual < 80) {
      out.slot = find_address(table, out.address);
      if (out.slot != no_slot || context.settings.accept_weak != 0) {
        out.verdict = verdict_parity;
        return pass_result::verdict;
      }
    }
    return pass_result::no_verdict;
  }
  if (address_parity_formats & df_bit(df)) {
    out.residual = residual_of(frame);
    out.address = out.residual;
    if (out.residual == 0) return pass_result::no_verdict;
    out.slot = find_address(table, out.residual);
    if (out.slot != no_slot &&
        table.scores[static_cast<uint32_t>(out.slot)] >= confirm_threshold(table)) {
      out.verdict = verdict_known;
      return pass_result::verdict;
    }
    return pass_result::no_verdict;
  }
  return pass_result::no_verdict;
}

// Classifies the frame sliced as `sliced`, copied into `frame`, with the one
// repair allowed. True when it earned a verdict; `out` is then filled but
// for the level, timestamp and frame.
// Inlined at both its callers, so the per-lane path keeps no call.
[[gnu::always_inline]] inline bool judge(const decode_context &context, const uint8_t *sliced,
                                         std::array<uint8_t, 14> &frame, frame_hand_off &out) {
  const uint32_t correction_level = context.settings.correction_level;
  std::memcpy(frame.data(), sliced, 14);
  const uint32_t sliced_df = frame[0] >> 3u;
  if (discarded_formats & df_bit(sliced_df)) return false;

  out = frame_hand_off{};
  out.slot = no_slot;
  out.first_address = address_field(frame.data());
  bool repaired = false;
  for (;;) {
    const pass_result result = classify(context, frame.data(), out);
    if (result == pass_result::discard) return false;
    if (result == pass_result::verdict) break;
    // The repair of these formats always finds nothing (formats.h).
    if (repaired || correction_level == 0 || (confirmed_only_formats & df_bit(sliced_df))) return false;
    const bool pair_allowed = sliced_df >= 17 && sliced_df <= 19 && correction_level >= 2;
    // The frame is unchanged until a repair succeeds, so the residual the
    // pass took (formats that carry parity) is the one the repairs start
    // from, and the one correct_pair will look up.
    if (pair_allowed) prefetch_pair_lookup(out.residual);
    const bool residual_taken = ((announcing_formats | address_parity_formats) & df_bit(sliced_df)) != 0;
    uint32_t flipped = residual_taken ? correct_frame_with_residual(frame.data(), correction_level, out.residual)
                                      : correct_frame(frame.data(), correction_level);
    if (flipped == 0 && pair_allowed) flipped = correct_pair_with_residual(frame.data(), out.residual);
    if (flipped == 0) return false;
    out.fixed_bits = flipped;
    out.slot = no_slot;
    repaired = true;
  }
  out.frame_len = frame_length(frame[0]);
  return true;
}

inline void hand_over(const decode_context &context, frame_hand_off &out, uint32_t contrast,
                      const std::array<uint8_t, 14> &frame, uint64_t timestamp) {
  out.level = signal_level(contrast, context.settings.mag_len, context.settings.dc_len, out.frame_len);
  out.timestamp = timestamp;
  out.frame = frame.data();
  track_frame(context.table, context.queue, out);
}

}  // namespace

uint32_t signal_level(uint32_t contrast, uint32_t mag_len, uint32_t dc_len, uint32_t frame_len) {
  const uint64_t q = (static_cast<uint64_t>(contrast >> 3) * 65535u) /
                     (static_cast<uint64_t>(mag_len) * dc_len * frame_len * 200u);
  if (q == 0) return 1;
  return q > 65535 ? 65535u : static_cast<uint32_t>(q);
}

template <uint32_t S>
void decode_candidate(const decode_context &context, const uint32_t *m, uint64_t timestamp) {
  std::array<uint8_t, 14> frame;
  frame[0] = slice_byte<S>(m, 0);
  if (discarded_formats & df_bit(frame[0] >> 3u)) return;
  for (uint32_t j = 1; j < 14; ++j) frame[j] = slice_byte<S>(m, j);
  decode_sliced<S>(context, m, frame.data(), timestamp);
}

template <uint32_t S>
void decode_sliced(const decode_context &context, const uint32_t *m, const uint8_t *sliced,
                   uint64_t timestamp) {
  std::array<uint8_t, 14> frame;
  frame_hand_off out;
  if (!judge(context, sliced, frame, out)) return;
  hand_over(context, out, contrast_sum<S>(m, 8 * out.frame_len), frame, timestamp);
}

template <uint32_t S>
void decode_lone(const decode_context &context, const uint32_t *m, uint64_t timestamp) {
  std::array<uint8_t, 14> frame{};
  frame[0] = slice_lone_byte<S>(m, 0);
  if (hopeless(context, frame[0])) return;
  for (uint32_t j = 1; j < 7; ++j) frame[j] = slice_lone_byte<S>(m, j);
  if (!(short_only_formats & df_bit(frame[0] >> 3u))) {
    for (uint32_t j = 7; j < 14; ++j) frame[j] = slice_lone_byte<S>(m, j);
  }
  if (surely_no_verdict(context, frame.data())) return;
  decode_sliced<S>(context, m, frame.data(), timestamp);
}

template void decode_lone<6>(const decode_context &, const uint32_t *, uint64_t);
template void decode_lone<10>(const decode_context &, const uint32_t *, uint64_t);
template void decode_lone<12>(const decode_context &, const uint32_t *, uint64_t);
template void decode_sliced<6>(const decode_context &, const uint32_t *, const uint8_t *, uint64_t);
template void decode_sliced<10>(const decode_context &, const uint32_t *, const uint8_t *, uint64_t);
template void decode_sliced<12>(const decode_context &, const uint32_t *, const uint8_t *, uint64_t);
template void decode_candidate<6>(const decode_context &, const uint32_t *, uint64_t);
template void decode_candidate<10>(const decode_context &, const uint32_t *, uint64_t);
template void decode_candidate<12>(const decode_context &, const uint32_t *, uint64_t);

#ifdef TREVANIX_HAVE_AVX2_KERNELS
namespace {

// Formats whose repair is the DF-bit trials alone: all but those discarded,
// DF 11 and 17-19 (whose repair goes on to the bit searches) and those only
// a confirmed address verifies (never repaired: formats.h). Those whose
// parity carries the address are all 112-bit.
constexpr uint32_t trials_only_formats = ~(discarded_formats | announcing_formats | confirmed_only_formats);
static_assert((trials_only_formats & address_parity_formats & 0xFFFFu) == 0);

// The extended squitters, DF 17-19: verified by their parity alone, and
// repaired by the trials, then the single-bit and two-bit searches.
constexpr uint32_t squitter_formats = df_bit(17) | df_bit(18) | df_bit(19);
static_assert((squitter_formats & formats_with_all_call_trial) == 0);

// True for a frame that judge would fail after more work, as most lanes of
// a busy sky (chance bits) are: of a format only a confirmed address
// verifies, whose residual is no address the table may hold; of a format
// repaired by the DF-bit trials alone, whose first pass earns nothing for
// the same reason (formats whose parity carries the address) or by its
// format, and that no trial verifies; or an extended squitter that
// announces address 0, or whose residual no repair clears.
// The frame is a lane of the group (16 bytes readable).
[[gnu::always_inline]] TREVANIX_AVX2_CLMUL inline bool fails_for_sure(const decode_context &context,
                                                                      const uint8_t *frame) {
  const uint32_t df = frame[0] >> 3u;
  const uint32_t correction_level = context.settings.correction_level;
  if (confirmed_only_formats & df_bit(df)) {
    const uint32_t residual =
        (frame[0] & 0x80) ? crc24_syndrome_14_clmul(frame) : crc24_syndrome_7_clmul(frame);
    return residual == 0 || !maybe_held(context.table, residual);
  }
  if (squitter_formats & df_bit(df)) {
    if (address_field(frame) == 0) return true;
    const uint32_t residual = crc24_syndrome_14_clmul(frame);
    if (residual == 0) return false;
    if (correction_level == 0) return true;
    const correction_tables &t = shared_correction;
    if (a_trial_verifies(df, correction_level, 0, residual) ||
        find_entry(t.single_index_112, residual) != no_entry) {
      return false;
    }
    return correction_level < 2 || find_entry(t.pair_index_112, residual) == no_entry;
  }
  if ((trials_only_formats & df_bit(df)) == 0) return false;
  const uint32_t short_residual =
      (formats_with_all_call_trial & df_bit(df)) ? crc24_syndrome_7_clmul(frame) : 0;
  const bool long_needed = ((address_parity_formats | formats_with_squitter_trial) & df_bit(df)) != 0;
  const uint32_t long_residual = long_needed ? crc24_syndrome_14_clmul(frame) : 0;
  if ((address_parity_formats & df_bit(df)) && long_residual != 0 && maybe_held(context.table, long_residual)) {
    return false;
  }
  return correction_level == 0 || !a_trial_verifies(df, correction_level, short_residual, long_residual);
}

}  // namespace

template <uint32_t S>
TREVANIX_AVX2_CLMUL void decode_neighbours(const decode_context &context, const uint32_t *m,
                                           const uint8_t (&frames)[8][16], uint32_t lanes, uint32_t repeats,
                                           uint64_t first) {
  // Most groups hold several positions of one reply that each earn a
  // verdict: the contrasts of all eight are measured together, once, at the
  // first verdict, over the first 56 bits and then over all 112 when a long
  // frame needs them.
  neighbour_contrasts contrasts;
  uint32_t measured_bits = 0;
  // With no address confirmed the lanes that cannot earn a verdict wait
  // aside; a hand-over that confirms one gives back those still ahead.
  uint32_t set_aside = 0;
  if (context.table.tracked_count == 0) {
    for (uint32_t rest = lanes; rest != 0; rest &= rest - 1) {
      const auto k = static_cast<uint32_t>(std::countr_zero(rest));
      if (confirmed_only_formats & df_bit(frames[k][0] >> 3u)) set_aside |= 1u << k;
    }
    lanes &= ~set_aside;
  }
  while (lanes != 0) {
    const auto k = static_cast<uint32_t>(std::countr_zero(lanes));
    lanes &= lanes - 1;
    std::array<uint8_t, 14> frame;
    frame_hand_off out;
    if (fails_for_sure(context, frames[k]) || !judge(context, frames[k], frame, out)) {
      // A judgement depends on the frame's bytes and on the table, which
      // only a hand-over changes: the run of lanes just above k that repeat
      // its bytes (neighbouring positions of one reply often slice the same
      // ones) would fail alike, with no hand-over between, so they are
      // passed over. The run is the low ones of repeats | lanes 0 .. k.
      const uint32_t chain = repeats | ((2u << k) - 1u);
      lanes &= ~((chain ^ (chain + 1u)) >> 1);
      continue;
    }
    const uint32_t nbits = 8 * out.frame_len;
    if (measured_bits < nbits) {
      measure_neighbour_contrasts_avx2<S>(m, measured_bits, contrasts);
      measured_bits = measured_bits == 0 ? 56 : 112;
      if (measured_bits < nbits) {
        measure_neighbour_contrasts_avx2<S>(m, measured_bits, contrasts);
        measured_bits = 112;
      }
    }
    hand_over(context, out, nbits == 56 ? contrasts.short_frame[k] : contrasts.long_frame[k], frame,
              first + k);
    if (set_aside != 0 && context.table.tracked_count != 0) {
      lanes |= set_aside & ~((2u << k) - 1u);
      set_aside = 0;
    }
  }
}

template void decode_neighbours<6>(const decode_context &, const uint32_t *, const uint8_t (&)[8][16],
                                   uint32_t, uint32_t, uint64_t);
template void decode_neighbours<10>(const decode_context &, const uint32_t *, const uint8_t (&)[8][16],
                                    uint32_t, uint32_t, uint64_t);
template void decode_neighbours<12>(const decode_context &, const uint32_t *, const uint8_t (&)[8][16],
                                    uint32_t, uint32_t, uint64_t);
#endif

}  // namespace trevanix
