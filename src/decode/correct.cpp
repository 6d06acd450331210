#include "decode/correct.h"

#include <algorithm>
#include <array>
#include <bit>

#include "decode/crc24.h"

namespace trevanix {

namespace {

constexpr uint32_t first_table_bit = 5;  // bits 0..4 are the DF field

template <typename Entry>
void sort_by_syndrome(Entry *table, uint32_t entries) {
  std::sort(table, table + entries, [](const Entry &a, const Entry &b) {
    return static_cast<int32_t>(a.syndrome) - static_cast<int32_t>(b.syndrome) < 0;
  });
}

constexpr bool is_extended_squitter(uint32_t df) { return df >= 17 && df <= 19; }

}  // namespace

void build_single_table(syndrome_entry *table, uint32_t n) {
  std::array<uint8_t, 14> pattern{};
  uint32_t next = 0;
  for (uint32_t bit = first_table_bit; bit < n; ++bit) {
    flip_bit(pattern.data(), bit);
    table[next++] = {crc24_syndrome(pattern.data(), n / 8), bit};
    flip_bit(pattern.data(), bit);
  }
  sort_by_syndrome(table, next);
}

void build_pair_table(pair_syndrome_entry *table) {
  std::array<uint8_t, 14> pattern{};
  uint32_t next = 0;
  for (uint32_t bit1 = first_table_bit; bit1 < 111; ++bit1) {
    flip_bit(pattern.data(), bit1);
    for (uint32_t bit2 = bit1 + 1; bit2 < 112; ++bit2) {
      flip_bit(pattern.data(), bit2);
      table[next++] = {crc24_syndrome(pattern.data(), 14), static_cast<uint16_t>(bit1),
                       static_cast<uint16_t>(bit2)};
      flip_bit(pattern.data(), bit2);
    }
    flip_bit(pattern.data(), bit1);
  }
  sort_by_syndrome(table, next);
}

namespace {

// Flips the one bit of the n-bit table whose syndrome is r, the frame's
// residual: returns 1, or 0 with the frame untouched.
uint32_t correct_single_from(uint8_t *frame, uint32_t n, uint32_t r) {
  const correction_tables &t = shared_correction;
  const uint32_t i = find_entry(n == 112 ? t.single_index_112 : t.single_index_56, r);
  if (i == no_entry) return 0;
  flip_bit(frame, (n == 112 ? t.single_table_112 : t.single_table_56)[i].bit);
  return 1;
}

// The frame's residuals over 7 and 14 bytes, each computed once when first
// needed. A bit of byte 0 is a data bit at either length, so the residual
// with that bit flipped is this one XOR the bit's own remainder.
struct frame_residuals {
  const uint8_t *frame;
  uint32_t short_value = 0;
  uint32_t long_value = 0;
  bool have_short = false;
  bool have_long = false;

  uint32_t of_short() {
    if (!have_short) {
      short_value = crc24_syndrome(frame, 7);
      have_short = true;
    }
    return short_value;
  }
  uint32_t of_long() {
    if (!have_long) {
      long_value = crc24_syndrome(frame, 14);
      have_long = true;
    }
    return long_value;
  }
};

}  // namespace

#ifdef TREVANIX_TEST_HOOKS
uint32_t correct_single(uint8_t *frame, uint32_t n) {
  return correct_single_from(frame, n, crc24_syndrome(frame));
}
#endif

namespace {

constexpr std::array<format_probes, 32> make_format_probes() {
  std::array<format_probes, 32> all{};
  for (uint32_t df = 0; df < 32; ++df) {
    format_probes &p = all[df];
    auto add = [&p](residual_probe probe) {
      if (p.count < most_probes) p.probe[p.count] = probe;
      ++p.count;
    };
    for (uint32_t trials = df_trial_bits[df]; trials != 0; trials &= trials - 1) {
      const auto i = static_cast<uint32_t>(std::countr_zero(trials));
      const uint32_t mask = 0x80u >> i;
      if ((df ^ (16u >> i)) == 11) {
        add({0xFFFFFF, 0, crc24_span_table[3][mask], narrow_repair_filter});
      } else {
        add({0, 0xFFFFFF, crc24_span_table[10][mask], narrow_repair_filter});
      }
    }
    if (df == 11) {
      add({0xFFFFFF, 0, 0, narrow_repair_filter});
      add({0xFFFF80, 0, 0, narrow_repair_filter});
    }
    if (is_extended_squitter(df)) add({0, 0xFFFFFF, 0, wide_repair_filter});
    for (uint32_t k = p.count; k < most_probes; ++k) p.probe[k] = p.probe[0];
  }
  return all;
}
constexpr bool probes_fit() {
  for (const format_probes &p : make_format_probes()) {
    if (p.count > most_probes) return false;
  }
  return true;
}
static_assert(probes_fit());

}  // namespace

const std::array<format_probes, 32> probes_of_format = make_format_probes();

namespace {

// Inlined at both entries, so the residuals stay in registers.
[[gnu::always_inline]] inline uint32_t correct_with(uint8_t *frame, uint32_t correction_level,
                                                    frame_residuals &residual) {
  // Stage 1: a wrong DF bit, accepted only when the flip gives a format
  // that verifies by itself. The residual's length follows the flipped
  // byte 0, since bit 0 moves a frame between 56 and 112 bits.
  const df_trial trial = verifying_trial(
      static_cast<uint32_t>(frame[0]) >> 3u, correction_level, [&] { return residual.of_short(); },
      [&] { return residual.of_long(); });
  if (trial.mask != 0) {
    frame[0] = static_cast<uint8_t>(frame[0] ^ trial.mask);
    if (trial.single_entry == no_entry) return 1;
    flip_bit(frame, shared_correction.single_table_112[trial.single_entry].bit);
    return 2;
  }

  // Stage 2: one wrong bit outside the DF field.
  const uint32_t df = frame[0] >> 3u;
  if (df == 11) {
    const correction_tables &t = shared_correction;
    const uint32_t r = residual.of_short();
    uint32_t i = find_entry(t.single_index_56, r);
    if (i != no_entry) {
      flip_bit(frame, t.single_table_56[i].bit);
      return 1;
    }
    // The low seven bits may carry an interrogator code: search for the
    // rest alone, and accept only a flip that leaves a code below 80.
    const uint32_t masked = r & 0xFFFF80;
    i = find_entry(t.single_index_56, masked);
    if (i == no_entry) return 0;
    flip_bit(frame, t.single_table_56[i].bit);
    return crc24_syndrome(frame, 7) < 80 ? 1 : 0;
  }
  if (is_extended_squitter(df)) {
    return correct_single_from(frame, 112, residual.of_long());
  }
  return 0;
}

}  // namespace

uint32_t correct_frame(uint8_t *frame, uint32_t correction_level) {
  frame_residuals residual{frame};
  return correct_with(frame, correction_level, residual);
}

uint32_t correct_frame_with_residual(uint8_t *frame, uint32_t correction_level, uint32_t known) {
  frame_residuals residual{frame};
  if (frame[0] & 0x80) {
    residual.long_value = known;
    residual.have_long = true;
  } else {
    residual.short_value = known;
    residual.have_short = true;
  }
  return correct_with(frame, correction_level, residual);
}

uint32_t correct_pair(uint8_t *frame) { return correct_pair_with_residual(frame, crc24_syndrome(frame, 14)); }

uint32_t correct_pair_with_residual(uint8_t *frame, uint32_t r) {
  const correction_tables &t = shared_correction;
  const uint32_t i = find_entry(t.pair_index_112, r);
  if (i == no_entry) return 0;
  flip_bit(frame, t.pair_table_112[i].bit1);
  flip_bit(frame, t.pair_table_112[i].bit2);
  return 2;
}

}  // namespace trevanix
