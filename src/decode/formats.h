// Downlink formats grouped by DF, as bit masks over the 32 values, and
// what the decoder may conclude from byte 0 alone.
#pragma once

#include <cstdint>

namespace trevanix {

// Formats by DF, as bit masks.
constexpr uint32_t df_bit(uint32_t df) { return 1u << df; }
// Never acceptable, and no single DF-bit repair makes them so.
constexpr uint32_t discarded_formats =
    df_bit(6) | df_bit(7) | df_bit(8) | df_bit(12) | df_bit(13) | df_bit(14);
// Announce their address; parity alone verifies them.
constexpr uint32_t announcing_formats = df_bit(11) | df_bit(17) | df_bit(18) | df_bit(19);
// Parity overlaid with the address: verified only against a confirmed one.
constexpr uint32_t address_parity_formats =
    df_bit(0) | df_bit(4) | df_bit(5) | df_bit(16) | df_bit(20) | df_bit(21) | 0xFF000000u;

// For the shortcuts of the AVX2 scan's decoders, which give what the
// plain path gives (the fast-path tests compare the two):
// - Formats whose parity carries the address and that no DF-bit trial can
//   turn into DF 11 or 17-19: they earn a verdict only against a confirmed
//   address, and their repair attempt always fails. With no address
//   confirmed (a quiet sky) they are dropped after byte 0.
// - Formats judged on their first 56 bits alone: below DF 16, and no DF-bit
//   trial lengthens them (DF 1-3 can become 17-19) nor does the single-bit
//   repair of DF 11, which reaches bits 5-55. Bytes 7-13 are never read.
constexpr uint32_t confirmed_only_formats = df_bit(0) | df_bit(4) | df_bit(5) | df_bit(20) |
                                            df_bit(24) | df_bit(28) | df_bit(29) | df_bit(30) |
                                            df_bit(31);
constexpr uint32_t short_only_formats =
    df_bit(0) | df_bit(4) | df_bit(5) | df_bit(9) | df_bit(10) | df_bit(11) | df_bit(15);

constexpr bool no_trial_verifies(uint32_t df) {
  for (uint32_t i = 0; i < 5; ++i) {
    const uint32_t flipped = df ^ (16u >> i);
    if (announcing_formats & df_bit(flipped)) return false;
  }
  return true;
}
constexpr bool no_trial_lengthens(uint32_t df) {
  return df < 16 && !(announcing_formats & df_bit(df ^ 16u));
}
constexpr bool formats_hold() {
  for (uint32_t df = 0; df < 32; ++df) {
    if ((confirmed_only_formats & df_bit(df)) &&
        (!(address_parity_formats & df_bit(df)) || !no_trial_verifies(df)))
      return false;
    if ((short_only_formats & df_bit(df)) && !no_trial_lengthens(df)) return false;
  }
  return true;
}
static_assert(formats_hold());

}  // namespace trevanix
