/*
 * trevanix: raw 1090 MHz receiver samples in, validated Mode S frames out.
 *
 * A parser's whole life, at 20 MS/s (S = 10):
 *
 *   static void TREVANIX_CALL on_frame(const uint8_t *data, uint8_t length,
 *                                      uint32_t address, uint16_t level,
 *                                      uint64_t timestamp, void *user_data) {
 *     ... copy what you keep of data[0 .. length-1] ...
 *   }
 *
 *   adsb_parser *p = adsb_parser_create(10, 60, 2, 0.0f, 4, 0, on_frame, NULL);
 *   while (read_block(block, &n))            // any block sizes
 *     adsb_parser_process(p, block, n);      // frames arrive in on_frame
 *   for (i = 0; i < 2400; ++i) block[i] = 2048;
 *   adsb_parser_process(p, block, 2400);     // flush: 240*S samples of mid-scale
 *   adsb_parser_delete(p);
 *
 * Special cases of argument values (rates without a detector, thresholds no
 * fraction fits, timeouts beyond 32 bits of 10 us units, words above 12 bits)
 * are listed in the README, under "Decisions where the interface leaves
 * room".
 *
 * Conventions
 * -----------
 * - The interface is six plain C functions and one callback type, all with
 *   the cdecl calling convention. Only fixed-width C types cross it.
 * - An adsb_parser is an opaque handle: create one per sample stream with
 *   adsb_parser_create, release it with adsb_parser_delete. The host never
 *   sees inside it.
 * - The library starts no threads, reads and writes no files and logs
 *   nothing. Every call, and every callback, runs on the caller's thread.
 * - Calls on one parser must not overlap. Different parsers share only
 *   read-only tables and may run on different threads at the same time,
 *   creation included.
 * - Every function accepts a NULL parser and then does nothing (the two
 *   reads return 0).
 * - Time is counted in input samples since creation ("sample timestamps"),
 *   as unsigned 64-bit values modulo 2^64. The input rate is 2*S megasamples
 *   per second, S being chip_samples: 6, 10 or 12 for 12, 20 or 24 MS/s.
 *
 * Input samples
 * -------------
 * Unsigned 16-bit words holding 12-bit offset-binary converter values,
 * zero level 2048 (range 0..4095).
 *
 * Blocks may have any size, from 0 samples up; splitting one stream into
 * blocks of different sizes examines the same candidate positions with the
 * same timestamps in the same order. Two things are tied to the call, not
 * to the stream: repeats of one reply (frames within one chip of each
 * other) are merged only within one call, and the address table ages once
 * per call by the call's whole number of 10 us units (the remainder is
 * dropped). The last 240*S samples of the stream are examined only once
 * more samples follow, so a host that reaches the end of its input feeds
 * 240*S samples of mid-scale (2048) to flush them.
 */
#ifndef TREVANIX_H
#define TREVANIX_H

#include <stdint.h>

/* The library's version, as its build names it. */
#define TREVANIX_VERSION_MAJOR 0
#define TREVANIX_VERSION_MINOR 1
#define TREVANIX_VERSION_PATCH 0

#if defined(_WIN32)
#  define TREVANIX_CALL __cdecl
#  if defined(TREVANIX_BUILD)
#    define TREVANIX_API __declspec(dllexport)
#  elif defined(TREVANIX_STATIC)
#    define TREVANIX_API
#  else
#    define TREVANIX_API __declspec(dllimport)
#  endif
#else
#  if defined(__i386__)
#    define TREVANIX_CALL __attribute__((cdecl))
#  else
#    define TREVANIX_CALL
#  endif
#  if defined(TREVANIX_BUILD)
#    define TREVANIX_API __attribute__((visibility("default")))
#  else
#    define TREVANIX_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The parser handle. Opaque: only pointers to it are handed around. */
typedef struct adsb_parser adsb_parser;

/*
 * Receives one accepted frame, from inside adsb_parser_process.
 *   data       the frame's bytes, most significant bit of the frame first.
 *              Valid only until the callback returns: copy what you keep.
 *   length     number of bytes at data: 7 (56-bit frame) or 14 (112-bit).
 *   address    the 24-bit aircraft address, in the low 24 bits.
 *   level      signal level, 1..65535 (65535 = a mean contrast of 200 input
 *              units per bit, saturating).
 *   timestamp  sample timestamp of the frame: the stream index of its first
 *              preamble pulse plus 240*S (the first sample after a 112-bit
 *              reply starting there, whatever the frame's length).
 *   user_data  the value given to adsb_parser_create.
 * The callback may call adsb_parser_get_timestamp (which already includes
 * the block being delivered), adsb_parser_get_tracked_count and
 * adsb_parser_advance on the delivering parser. adsb_parser_process on it
 * does nothing there; adsb_parser_delete on it is carried out once the
 * callback has returned, and the frames still queued are not delivered.
 */
typedef void (TREVANIX_CALL *message_callback)(const uint8_t *data, uint8_t length,
                                               uint32_t address, uint16_t level,
                                               uint64_t timestamp, void *user_data);

/*
 * Creates a parser for one sample stream.
 *   chip_samples        S, samples per 0.5 us chip: 6, 10 or 12 (12, 20 or
 *                       24 MS/s). 0 is refused (NULL).
 *   timeout_s           seconds after which an address not heard is dropped.
 *   correction_level    0 no repair, 1 single-bit repair, 2 (or more) also
 *                       two-bit repair of 112-bit frames.
 *   preamble_threshold  how lenient the preamble test is: a position passes
 *                       when the twelve quiet chips together stay below
 *                       (threshold + 3) times the weakest of the four pulses
 *                       at S = 6, (threshold + 2) times at S = 10 and 12,
 *                       (threshold + 1) times otherwise. Larger values find
 *                       weaker replies and pass more noise. Turned once into
 *                       a fraction of integers up to 1000.
 *   confirm_level       an address is confirmed, and its frames delivered,
 *                       once its frames have earned 28*confirm_level points
 *                       (a clean 112-bit frame earns 112, a clean 56-bit one
 *                       56). 0 delivers every frame with a valid address.
 *   accept_weak         nonzero: DF 11 replies carrying an interrogator code
 *                       and frames whose address a repair changed count at
 *                       half points. 0: they count nothing.
 *   callback            receives the accepted frames. NULL is accepted: the
 *                       frames are scored and tracked as usual, then
 *                       discarded.
 *   user_data           handed back to the callback, never dereferenced.
 * Returns the new parser, or NULL when chip_samples is 0 or memory runs out
 * (nothing is leaked then).
 */
TREVANIX_API adsb_parser *TREVANIX_CALL adsb_parser_create(uint8_t chip_samples, uint32_t timeout_s,
                                                           uint8_t correction_level,
                                                           float preamble_threshold,
                                                           uint8_t confirm_level, uint8_t accept_weak,
                                                           message_callback callback, void *user_data);

/* Releases the parser and everything it holds. Accepts NULL. The pointer is
 * dead afterwards (called from the parser's own callback: once that
 * callback has returned). */
TREVANIX_API void TREVANIX_CALL adsb_parser_delete(adsb_parser *parser);

/*
 * Processes the next block of the stream: conditions it, examines every
 * candidate position whose whole 240*S-sample window has now arrived, ages
 * the address table by the block's length, then calls the callback once per
 * accepted frame, in timestamp order, before returning.
 *   parser   accepts NULL (nothing happens).
 *   samples  count readable 16-bit words. NULL is taken as an empty block.
 *   count    any number of samples. A block larger than every earlier one
 *            grows the parser's working buffer, up to 2^18 samples (1 MiB);
 *            larger blocks are examined in pieces of that size with the same
 *            result (the only allocation outside creation besides one node
 *            per queued frame). A block of 0 samples changes nothing.
 * If memory runs out, a frame that cannot be queued is dropped; a block that
 * cannot be processed at all still advances the counter by count.
 */
TREVANIX_API void TREVANIX_CALL adsb_parser_process(adsb_parser *parser, const uint16_t *samples,
                                                    uint32_t count);

/*
 * Adds n to the sample counter (modulo 2^64), to account for samples the
 * host skipped. Nothing else changes: the next block is joined directly to
 * the last one processed, with timestamps from the advanced counter.
 * Accepts NULL.
 */
TREVANIX_API void TREVANIX_CALL adsb_parser_advance(adsb_parser *parser, uint64_t n);

/* Returns the sample counter: samples processed plus samples advanced.
 * Returns 0 for NULL. */
TREVANIX_API uint64_t TREVANIX_CALL adsb_parser_get_timestamp(const adsb_parser *parser);

/* Returns the number of addresses currently confirmed. Returns 0 for NULL. */
TREVANIX_API uint32_t TREVANIX_CALL adsb_parser_get_tracked_count(const adsb_parser *parser);

#ifdef __cplusplus
}
#endif

#endif /* TREVANIX_H */
