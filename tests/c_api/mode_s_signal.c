#include "mode_s_signal.h"

#include <stdlib.h>

uint32_t mode_s_crc24(const uint8_t *frame, size_t len) {
  uint32_t crc = 0;
  size_t i;
  int bit;
  for (i = 0; i + 3 < len; ++i) {
    crc ^= (uint32_t)frame[i] << 16;
    for (bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      if (crc & 0x1000000u) crc ^= 0x1FFF409u;
    }
  }
  return crc & 0xFFFFFFu;
}

void mode_s_build_df17(uint8_t frame[14], uint32_t address, const uint8_t me[7]) {
  uint32_t parity;
  size_t i;
  frame[0] = (uint8_t)((17u << 3) | 5u);
  frame[1] = (uint8_t)(address >> 16);
  frame[2] = (uint8_t)(address >> 8);
  frame[3] = (uint8_t)address;
  for (i = 0; i < 7; ++i) frame[4 + i] = me[i];
  parity = mode_s_crc24(frame, 14);
  frame[11] = (uint8_t)(parity >> 16);
  frame[12] = (uint8_t)(parity >> 8);
  frame[13] = (uint8_t)parity;
}

void mode_s_fill_quiet(uint16_t *samples, size_t count) {
  size_t i;
  for (i = 0; i < count; ++i) samples[i] = (uint16_t)MODE_S_MID_SCALE;
}

/* One chip of carrier. The phase follows the absolute sample index, so that
 * neighbouring chips join without a jump. */
static void render_chip(uint16_t *samples, size_t start, unsigned chip_samples,
                        unsigned amplitude) {
  static const int phase[4] = {1, 1, -1, -1};
  size_t n;
  for (n = start; n < start + chip_samples; ++n)
    samples[n] = (uint16_t)((int)MODE_S_MID_SCALE + phase[n % 4] * (int)amplitude);
}

void mode_s_render(uint16_t *samples, size_t first_pulse, unsigned chip_samples,
                   const uint8_t *frame, size_t nbytes, unsigned amplitude) {
  static const unsigned preamble_chips[4] = {0, 2, 7, 9};
  size_t k;
  for (k = 0; k < 4; ++k)
    render_chip(samples, first_pulse + preamble_chips[k] * chip_samples, chip_samples, amplitude);
  for (k = 0; k < nbytes * 8; ++k) {
    unsigned bit = ((unsigned)frame[k / 8] >> (7 - k % 8)) & 1u;
    size_t chip = 16 + 2 * k + (bit ? 0 : 1);
    render_chip(samples, first_pulse + chip * chip_samples, chip_samples, amplitude);
  }
}

/* Magnitude of stream sample t, straight from the definition: six times the
 * deviation of the third oldest of the last six centred samples from their
 * sum, summed over the last mag_len samples. Samples before 0 are mid-scale. */
static uint32_t magnitude_at(const uint16_t *samples, size_t t, unsigned mag_len) {
  uint32_t sum = 0;
  size_t u, k;
  for (u = t + 1 >= mag_len ? t + 1 - mag_len : 0; u <= t; ++u) {
    int32_t window = 0, mid;
    for (k = 0; k < 6; ++k)
      if (u >= k) window += (int32_t)samples[u - k] - (int32_t)MODE_S_MID_SCALE;
    mid = u >= 3 ? (int32_t)samples[u - 3] - (int32_t)MODE_S_MID_SCALE : 0;
    sum += (uint32_t)abs(6 * mid - window);
  }
  return sum;
}

unsigned mode_s_mag_len(unsigned chip_samples) {
  switch (chip_samples) {
    case 6: return 3;
    case 10: return 7;
    case 12: return 9;
    default: return 5 * chip_samples / 6;
  }
}

uint32_t mode_s_expected_level(const uint16_t *samples, size_t first_pulse,
                               unsigned chip_samples, size_t nbytes) {
  unsigned mag_len = mode_s_mag_len(chip_samples);
  size_t data = first_pulse + 16 * (size_t)chip_samples, k;
  uint64_t sum = 0, q;
  for (k = 0; k < nbytes * 8; ++k) {
    uint32_t a = magnitude_at(samples, data + 2 * chip_samples * k, mag_len);
    uint32_t b = magnitude_at(samples, data + 2 * chip_samples * k + chip_samples, mag_len);
    sum += a > b ? a - b : b - a;
  }
  q = ((sum >> 3) * 65535u) / ((uint64_t)mag_len * 6u * nbytes * 200u);
  return q == 0 ? 1u : q > 65535u ? 65535u : (uint32_t)q;
}
