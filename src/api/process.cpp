// The per-block driver and the counter exports.
#include <algorithm>

#include "api/parser.h"
#include "common/memory.h"

namespace trevanix {
namespace {

// A block larger than every earlier one grows the magnitude array, up to
// max_piece_samples: a larger block goes through in pieces of that size, as
// does any block when growing fails (the old array, or none, is kept).
// Pieces examine exactly what one block would.
void reserve_magnitudes(adsb_parser &p, uint32_t count) {
  count = std::min(count, max_piece_samples);
  if (count <= p.magnitude_capacity) return;
  // One allocation: the 32-bit magnitudes, then their 16-bit copies.
  uint32_t *grown = allocate_array<uint32_t>(count + (count + 1) / 2);
  if (grown == nullptr) return;
  release_aligned(p.magnitude);
  p.magnitude = grown;
  p.saturated = reinterpret_cast<uint16_t *>(grown + count);
  p.magnitude_capacity = count;
}

// Conditions and examines one piece of the block, then moves the time base
// on by the piece (only the rates with a detector keep time on their own).
// Pieces of at least a frame window use the magnitude array and are
// examined in place; shorter ones are conditioned straight behind the
// carried tail of the stream.
void examine_piece(adsb_parser &p, const uint16_t *samples, uint32_t n) {
  const uint32_t window = frame_window(p.chip_samples);
  const bool detects = has_detector(p.chip_samples);
  const decode_context context = decoding(p);
  if (n >= window && n <= p.magnitude_capacity) {
    examine_block(p.conditioner, p.detector, context, samples, n, p.magnitude, p.saturated, p.sample_count);
  } else {
    condition_samples(p.conditioner, samples, n, p.detector.carry_window + window);
    if (detects) detect_in_window(p.detector, context, n, p.sample_count);
  }
  if (detects) p.sample_count += n;
}

}  // namespace
}  // namespace trevanix

using namespace trevanix;

extern "C" TREVANIX_API void TREVANIX_CALL adsb_parser_process(adsb_parser *parser,
                                                               const uint16_t *samples,
                                                               uint32_t count) {
  // No samples behind a nonzero count is taken as an empty block, and a
  // callback that processes its own parser is ignored.
  if (parser == nullptr || count == 0 || samples == nullptr || parser->delivering) return;
  adsb_parser &p = *parser;
  reserve_magnitudes(p, count);
  const uint32_t piece = std::max(p.magnitude_capacity, frame_window(p.chip_samples));
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(piece, count - done);
    examine_piece(p, samples + done, n);
    done += n;
  }
  age_addresses(p.table, count);
  p.delivering = true;
  deliver_queue(p.queue, p.callback, p.user_data, p.delete_requested);
  p.delivering = false;
  if (p.delete_requested) destroy_parser(&p);
}

extern "C" TREVANIX_API void TREVANIX_CALL adsb_parser_advance(adsb_parser *parser, uint64_t n) {
  if (parser != nullptr) parser->sample_count += n;
}

extern "C" TREVANIX_API uint64_t TREVANIX_CALL adsb_parser_get_timestamp(const adsb_parser *parser) {
  return parser != nullptr ? parser->sample_count : 0;
}

extern "C" TREVANIX_API uint32_t TREVANIX_CALL
adsb_parser_get_tracked_count(const adsb_parser *parser) {
  return parser != nullptr ? parser->table.tracked_count : 0;
}
