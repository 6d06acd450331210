// The parser handle: one record per sample stream, composed of each
// stage's own state. The handle itself keeps only what the block driver
// needs: the creation rate, the time base, the block's magnitudes and the
// host's callback.
#pragma once

#include <cstdint>

#include "decode/decode_candidate.h"
#include "frontend/condition.h"
#include "frontend/detect.h"
#include "frontend/examine_block.h"
#include "track/address_table.h"
#include "track/output_queue.h"
#include "trevanix.h"

struct adsb_parser {
  trevanix::conditioner conditioner;
  trevanix::detector detector;
  trevanix::decoder decoder;
  trevanix::address_table table;
  trevanix::output_queue queue;
  uint32_t chip_samples;    // S, samples per 0.5 us chip
  uint64_t sample_count;    // samples consumed since creation: the time base
  uint32_t *magnitude;      // conditioned magnitudes of the current block; null until the first block
  uint16_t *saturated;      // as many 16-bit copies of them (65535 for any above) for the vector scan, in the same allocation
  uint32_t magnitude_capacity;  // grows when a block is larger than every earlier one
  message_callback callback;
  void *user_data;
  // Set while the callback runs: a nested adsb_parser_process on this
  // parser is ignored, and adsb_parser_delete is put off until delivery
  // ends (`delete_requested`), so the queue walk never meets freed state.
  bool delivering;
  bool delete_requested;
};

namespace trevanix {

// The most samples conditioned and examined in one piece: a larger block is
// cut into pieces of this size, so the working buffers stay at 1.5 MiB
// whatever block the host hands over.
constexpr uint32_t max_piece_samples = uint32_t{1} << 18;

// Releases the parser and all it holds.
void destroy_parser(adsb_parser *parser);

// What a candidate's judgement reaches of the parser.
inline decode_context decoding(adsb_parser &p) { return {p.decoder, p.table, p.queue}; }

}  // namespace trevanix
