/* Hand-built Mode S test signals for the C-level tests: one DF 17 frame with
 * correct parity, rendered as receiver samples (pulses of a carrier at a
 * quarter of the sample rate around mid-scale 2048). Plain C99 so that the
 * same code serves the Linux C test and the Windows host test. */
#ifndef MODE_S_SIGNAL_H
#define MODE_S_SIGNAL_H

#include <stddef.h>
#include <stdint.h>

#define MODE_S_MID_SCALE 2048u

/* Parity of the first len - 3 bytes (generator 0x1FFF409). */
uint32_t mode_s_crc24(const uint8_t *frame, size_t len);

/* Writes a 14-byte DF 17 frame: capability 5, the 24-bit address, the
 * 7 bytes of me and the parity that makes its residual 0. */
void mode_s_build_df17(uint8_t frame[14], uint32_t address, const uint8_t me[7]);

/* Fills samples[0 .. count - 1] with mid-scale. */
void mode_s_fill_quiet(uint16_t *samples, size_t count);

/* Renders the preamble and the nbytes * 8 bits of frame with the first
 * preamble pulse at samples[first_pulse]; chip_samples samples per chip.
 * The caller makes sure the reply (240 chips) fits. */
void mode_s_render(uint16_t *samples, size_t first_pulse, unsigned chip_samples,
                   const uint8_t *frame, size_t nbytes, unsigned amplitude);

/* The magnitude window length the library uses at chip_samples. */
unsigned mode_s_mag_len(unsigned chip_samples);

/* The signal level a frame of nbytes bytes gets when decoded at the
 * candidate position first_pulse of samples (a stream that starts at index
 * 0 of samples, with mid-scale before it): the mean contrast of its bits in
 * the magnitude stream, scaled so that 200 input units give 65535. */
uint32_t mode_s_expected_level(const uint16_t *samples, size_t first_pulse,
                               unsigned chip_samples, size_t nbytes);

#endif
