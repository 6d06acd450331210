// Creation and deletion of a parser.
#include <cstring>

#include "api/parser.h"
#include "common/memory.h"
#include "decode/shared_tables.h"

namespace trevanix {
namespace {

void release_parts(adsb_parser *p) {
  release_aligned(p->magnitude);
  release_detector(p->detector);
  release_address_table(p->table);
  release_conditioner(p->conditioner);
}

}  // namespace
}  // namespace trevanix

using namespace trevanix;

extern "C" TREVANIX_API adsb_parser *TREVANIX_CALL adsb_parser_create(
    uint8_t chip_samples, uint32_t timeout_s, uint8_t correction_level, float preamble_threshold,
    uint8_t confirm_level, uint8_t accept_weak, message_callback callback, void *user_data) {
  // Ageing divides by 20 * S.
  if (chip_samples == 0) return nullptr;
  auto *p = static_cast<adsb_parser *>(allocate_aligned(sizeof(adsb_parser)));
  if (p == nullptr) return nullptr;
  std::memset(p, 0, sizeof(adsb_parser));
  p->chip_samples = chip_samples;
  p->callback = callback;
  p->user_data = user_data;

  // Each stage takes what it needs of the arguments; every allocation is
  // tried, so a failure anywhere releases the same set.
  const bool conditions = create_conditioner(p->conditioner, chip_samples);
  const bool detects = create_detector(p->detector, chip_samples, preamble_threshold);
  const bool tracks = create_address_table(p->table, chip_samples, timeout_s, confirm_level, accept_weak);
  p->decoder = {correction_level, accept_weak, p->conditioner.mag_len, p->conditioner.dc_len};
  p->queue.chip_samples = chip_samples;

  if (!(conditions && detects && tracks) || !build_shared_tables(correction_level)) {
    release_parts(p);
    release_aligned(p);
    return nullptr;
  }
  return p;
}

namespace trevanix {

void destroy_parser(adsb_parser *parser) {
  release_parts(parser);
  release_aligned(parser);
}

}  // namespace trevanix

extern "C" TREVANIX_API void TREVANIX_CALL adsb_parser_delete(adsb_parser *parser) {
  if (parser == nullptr) return;
  // From inside its own callback: carried out once delivery has ended.
  if (parser->delivering) {
    parser->delete_requested = true;
    return;
  }
  destroy_parser(parser);
}
