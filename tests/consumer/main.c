/* Smallest useful host: create a parser, feed it two quiet blocks, check
 * the counter, release it. Exits 0 when the installed library works. */
#include <stdio.h>
#include <stdlib.h>
#include <trevanix.h>

static void TREVANIX_CALL on_frame(const uint8_t *data, uint8_t length, uint32_t address,
                                   uint16_t level, uint64_t timestamp, void *user_data) {
  (void)data; (void)length; (void)address; (void)level; (void)timestamp;
  ++*(unsigned *)user_data;
}

int main(void) {
  enum { S = 12, BLOCK = 240 * S };
  static uint16_t block[BLOCK];
  unsigned frames = 0;
  size_t i;
  adsb_parser *parser = adsb_parser_create(S, 60, 1, 3.0f, 1, 0, on_frame, &frames);
  if (!parser) {
    fprintf(stderr, "adsb_parser_create failed\n");
    return 1;
  }
  for (i = 0; i < BLOCK; ++i) block[i] = 2048;
  adsb_parser_process(parser, block, BLOCK);
  adsb_parser_process(parser, block, BLOCK);
  if (adsb_parser_get_timestamp(parser) != 2 * BLOCK || frames != 0 ||
      adsb_parser_get_tracked_count(parser) != 0) {
    fprintf(stderr, "unexpected state: timestamp %llu, frames %u\n",
            (unsigned long long)adsb_parser_get_timestamp(parser), frames);
    adsb_parser_delete(parser);
    return 1;
  }
  adsb_parser_delete(parser);
  puts("consumer: ok");
  return 0;
}
