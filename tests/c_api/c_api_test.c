/* The public header used from plain C99 (built with -pedantic -Werror):
 * every export called the way a C host calls it, and one DF 17 frame
 * travelling from rendered samples to the callback. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <trevanix.h>

#include "mode_s_signal.h"

static int failures = 0;

#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

enum { S = 12, WINDOW = 240 * S, MAX_FRAMES = 8 };

struct received {
  uint8_t data[14];
  uint8_t length;
  uint32_t address;
  uint16_t level;
  uint64_t timestamp;
  uint64_t clock_in_callback;
};

struct host {
  adsb_parser *parser;
  unsigned frames;
  struct received got[MAX_FRAMES];
};

static void TREVANIX_CALL on_frame(const uint8_t *data, uint8_t length, uint32_t address,
                                   uint16_t level, uint64_t timestamp, void *user_data) {
  struct host *host = (struct host *)user_data;
  if (host->frames < MAX_FRAMES) {
    struct received *r = &host->got[host->frames];
    memcpy(r->data, data, length <= 14 ? length : 14);
    r->length = length;
    r->address = address;
    r->level = level;
    r->timestamp = timestamp;
    r->clock_in_callback = adsb_parser_get_timestamp(host->parser);
  }
  ++host->frames;
}

static void null_parser_is_accepted(void) {
  uint16_t quiet[16];
  mode_s_fill_quiet(quiet, 16);
  adsb_parser_process(NULL, quiet, 16);
  adsb_parser_advance(NULL, 5);
  CHECK(adsb_parser_get_timestamp(NULL) == 0);
  CHECK(adsb_parser_get_tracked_count(NULL) == 0);
  adsb_parser_delete(NULL);
}

static void zero_chip_samples_is_refused(void) {
  CHECK(adsb_parser_create(0, 60, 1, 3.0f, 1, 0, on_frame, NULL) == NULL);
}

static void counter_and_advance(void) {
  static uint16_t block[WINDOW];
  adsb_parser *parser = adsb_parser_create(S, 60, 1, 3.0f, 1, 0, NULL, NULL);
  CHECK(parser != NULL);
  if (!parser) return;
  CHECK(adsb_parser_get_timestamp(parser) == 0);
  CHECK(adsb_parser_get_tracked_count(parser) == 0);
  mode_s_fill_quiet(block, WINDOW);
  adsb_parser_process(parser, block, WINDOW);
  adsb_parser_process(parser, block, WINDOW);
  CHECK(adsb_parser_get_timestamp(parser) == 2 * WINDOW);
  adsb_parser_process(parser, NULL, 0);
  CHECK(adsb_parser_get_timestamp(parser) == 2 * WINDOW);
  adsb_parser_advance(parser, 4294967295u);
  adsb_parser_advance(parser, 1);
  CHECK(adsb_parser_get_timestamp(parser) == 2 * WINDOW + 4294967296u);
  adsb_parser_delete(parser);
}

/* One clean DF 17 in a quiet stream, followed by quiet to flush it, fed in
 * two calls split inside the reply: it arrives once, intact, confirmed by its
 * own 112 points, with the level its bits' contrast gives, in the call that
 * completes it. */
static void frame_reaches_the_callback(void) {
  enum { FIRST_PULSE = 1000, TOTAL = FIRST_PULSE + 3 * WINDOW, AMPLITUDE = 100 };
  enum { SPLIT = FIRST_PULSE + WINDOW / 2 };
  static const uint8_t me[7] = {0x58, 0xB9, 0x86, 0xD0, 0xA3, 0x21, 0x85};
  static uint16_t stream[TOTAL];
  uint8_t frame[14];
  struct host host;
  uint64_t expected;
  memset(&host, 0, sizeof host);
  mode_s_build_df17(frame, 0x4840D6u, me);
  mode_s_fill_quiet(stream, TOTAL);
  mode_s_render(stream, FIRST_PULSE, S, frame, 14, AMPLITUDE);

  host.parser = adsb_parser_create(S, 60, 1, 3.0f, 1, 0, on_frame, &host);
  CHECK(host.parser != NULL);
  if (!host.parser) return;
  adsb_parser_process(host.parser, stream, SPLIT);
  adsb_parser_process(host.parser, stream + SPLIT, TOTAL - SPLIT);

  CHECK(host.frames == 1);
  if (host.frames >= 1) {
    expected = (uint64_t)FIRST_PULSE + WINDOW;
    CHECK(host.got[0].length == 14);
    CHECK(memcmp(host.got[0].data, frame, 14) == 0);
    CHECK(host.got[0].address == 0x4840D6u);
    /* The conditioning filters delay the pulses by a few samples, and the
     * strongest of the neighbouring decodes is kept. */
    CHECK(host.got[0].timestamp >= expected && host.got[0].timestamp < expected + 2 * S);
    CHECK(host.got[0].level ==
          mode_s_expected_level(stream, (size_t)(host.got[0].timestamp - WINDOW), S, 14));
    CHECK(host.got[0].level > 1 && host.got[0].level < 65535);
    CHECK(host.got[0].clock_in_callback == TOTAL);
  }
  CHECK(adsb_parser_get_tracked_count(host.parser) == 1);
  adsb_parser_delete(host.parser);
}

int main(void) {
  null_parser_is_accepted();
  zero_chip_samples_is_refused();
  counter_and_advance();
  frame_reaches_the_callback();
  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  puts("c_api_test: all checks passed");
  return 0;
}
