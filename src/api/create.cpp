// Creation and deletion of a parser.
#include <cstring>

#include "api/memory.h"
#include "api/parser.h"
#include "api/ratio_search.h"
#include "decode/shared_tables.h"

namespace trevanix {
namespace {

// The magnitude window: 3, 7 and 9 for the rates with a detector, 5/6 of a
// chip otherwise.
uint32_t magnitude_window(uint32_t chip_samples) {
  switch (chip_samples) {
    case 6: return 3;
    case 10: return 7;
    case 12: return 9;
    default: return 5 * chip_samples / 6;
  }
}

void release_arrays(adsb_parser *p) {
  release_aligned(p->magnitude);
  release_aligned(p->carry_window);
  release_aligned(p->addresses);
  release_aligned(p->ages);
  release_aligned(p->scores);
  release_aligned(p->raw_history);
  release_aligned(p->rect_history);
}

template <typename T>
T *zeroed_array(std::size_t count) {
  T *a = allocate_array<T>(count);
  if (a != nullptr) std::memset(a, 0, count * sizeof(T));
  return a;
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

  p->correction_level = correction_level;
  p->accept_weak = accept_weak;
  p->confirm_level = confirm_level;
  p->chip_samples = chip_samples;
  p->timeout_s = timeout_s;
  p->callback = callback;
  p->user_data = user_data;
  p->dc_len = dc_window;
  p->mag_len = magnitude_window(p->chip_samples);
  const ratio fraction = search_ratio(ratio_target(p->chip_samples, preamble_threshold));
  p->ratio_num = fraction.num;
  p->ratio_den = fraction.den;
  p->ring_pos = 0;
  p->ring_span = (p->mag_len > dc_window ? p->mag_len : dc_window) + 1;

  const std::size_t ring_entries = std::size_t{p->ring_span} * 1000;
  const std::size_t window = frame_window(p->chip_samples);
  p->raw_history = zeroed_array<int32_t>(ring_entries);
  p->rect_history = zeroed_array<uint32_t>(ring_entries);
  // Only the first half, the tail of the stream before its first block,
  // needs a value: every call fills the second half before reading it.
  p->carry_window = allocate_array<uint32_t>(2 * window);
  if (p->carry_window != nullptr) std::memset(p->carry_window, 0, window * sizeof(uint32_t));
  p->addresses = zeroed_array<uint32_t>(table_slots);
  p->ages = zeroed_array<uint32_t>(table_slots);
  p->scores = zeroed_array<uint32_t>(table_slots);

  const bool complete = p->raw_history && p->rect_history && p->carry_window && p->addresses &&
                        p->ages && p->scores;
  if (!complete || !build_shared_tables(p->correction_level)) {
    release_arrays(p);
    release_aligned(p);
    return nullptr;
  }
  return p;
}

extern "C" TREVANIX_API void TREVANIX_CALL adsb_parser_delete(adsb_parser *parser) {
  if (parser == nullptr) return;
  release_arrays(parser);
  release_aligned(parser);
}
