// Conditioning: raw receiver samples into the magnitude stream.
#pragma once

#include <cstdint>

namespace trevanix {

constexpr uint32_t dc_window = 6;

// The magnitude window: 3, 7 and 9 for the rates with a detector, 5/6 of a
// chip otherwise.
constexpr uint32_t magnitude_window(uint32_t chip_samples) {
  switch (chip_samples) {
    case 6: return 3;
    case 10: return 7;
    case 12: return 9;
    default: return 5 * chip_samples / 6;
  }
}

// The filters' state, carried from block to block.
struct conditioner {
  int32_t *raw_history;    // ring of centred samples, ring_span * 1000 entries
  uint32_t *rect_history;  // ring of rectified values, ring_span * 1000 entries
  int32_t dc_sum;          // sum of the last dc_len centred samples
  uint32_t mag_sum;        // sum of the last mag_len rectified values
  uint32_t dc_len;
  uint32_t mag_len;
  uint32_t ring_span;  // max(mag_len, 6) + 1
  uint32_t ring_pos;   // write position in both rings
};

// The windows for the rate and both rings, zeroed. False when a ring cannot
// be had (release_conditioner then frees what was).
bool create_conditioner(conditioner &c, uint32_t chip_samples);
void release_conditioner(conditioner &c);

// Writes one magnitude per sample into out[0 .. count-1], continuing both
// filters from the previous block, so any split of a stream into blocks
// gives the same magnitudes.
void condition_samples(conditioner &c, const uint16_t *samples, uint32_t count, uint32_t *out);

#ifdef TREVANIX_TEST_HOOKS
// The plain filter as it stood before chunks of 12-bit words took 16-bit
// lanes: the 32-bit chunked closed form for every chunk. The reference the
// plain path is held to.
void condition_samples_reference(conditioner &c, const uint16_t *samples, uint32_t count, uint32_t *out);
#endif

}  // namespace trevanix
