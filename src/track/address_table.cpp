#include "track/address_table.h"

#include <cstdint>

#include "api/parser.h"
#include "track/output_queue.h"
#include "track/repeat_window.h"

namespace trevanix {
namespace {

uint32_t bucket_start(uint32_t address) { return (address & 0xFF) * bucket_slots; }

// Points for a frame: its number of bits, halved per repaired bit.
uint32_t frame_points(uint32_t frame_len, uint32_t fixed_bits) {
  return (frame_len << 3) >> fixed_bits;
}

bool weak_evidence(const frame_hand_off &frame) {
  return (frame.df == 11 && frame.residual != 0) || frame.address != frame.first_address;
}

// Repeats of one transmission, within one chip of the last scored frame,
// count only by what they improve on it.
void score_frame(adsb_parser &p, uint32_t slot, uint32_t points, const frame_hand_off &frame) {
  const uint32_t threshold = confirm_threshold(p);
  if (!within_one_chip(frame.timestamp, p.last_time, p.chip_samples)) {
    p.scores[slot] += points;
  } else if (points > p.last_score || (points == p.last_score && frame.level > p.last_level)) {
    p.scores[slot] += points - p.last_score;
  } else {
    return;
  }
  p.last_time = frame.timestamp;
  p.last_score = points;
  p.last_level = frame.level;
  if (p.scores[slot] >= threshold) ++p.tracked_count;
}

}  // namespace

int32_t find_address(const adsb_parser &parser, uint32_t address) {
  const uint32_t start = bucket_start(address);
  for (uint32_t i = start; i < start + bucket_slots; ++i) {
    if (parser.addresses[i] == address) return static_cast<int32_t>(i);
  }
  return no_slot;
}

int32_t claim_slot(adsb_parser &parser, uint32_t address) {
  const uint32_t start = bucket_start(address);
  const uint32_t threshold = confirm_threshold(parser);
  uint32_t slot = start;
  while (slot < start + bucket_slots && parser.addresses[slot] != 0) ++slot;
  if (slot == start + bucket_slots) {
    slot = start;
    for (uint32_t i = start + 1; i < start + bucket_slots; ++i) {
      if (parser.ages[i] > parser.ages[slot]) slot = i;
    }
    if (parser.scores[slot] >= threshold) --parser.tracked_count;
  }
  parser.addresses[slot] = address;
  parser.scores[slot] = 0;
  if (threshold == 0) ++parser.tracked_count;
  return static_cast<int32_t>(slot);
}

void track_frame(adsb_parser &parser, const frame_hand_off &frame) {
  int32_t slot = frame.slot;
  if (frame.verdict != verdict_known) {
    uint32_t points = frame_points(frame.frame_len, frame.fixed_bits);
    bool admitted = true;
    if (weak_evidence(frame)) {
      admitted = parser.accept_weak != 0;
      points >>= 1;
    }
    if (admitted) {
      if (slot == no_slot) slot = claim_slot(parser, frame.address);
      const auto s = static_cast<uint32_t>(slot);
      parser.ages[s] = 0;
      if (parser.scores[s] < confirm_threshold(parser)) score_frame(parser, s, points, frame);
    }
  }
  if (slot != no_slot && parser.scores[slot] >= confirm_threshold(parser)) {
    enqueue_message(parser, frame.frame, frame.frame_len, frame.address, frame.level, frame.timestamp);
  }
}

void age_addresses(adsb_parser &parser, uint32_t count) {
  const uint32_t increment = count / (20 * parser.chip_samples);
  const uint32_t limit = parser.timeout_s * 100000u;
  const uint32_t threshold = confirm_threshold(parser);
  // Most slots are free: groups of four free slots are passed over, the
  // others aged without branches. A free slot keeps its age; a held one
  // ages and is freed past the limit.
  uint32_t *addresses = parser.addresses;
  uint32_t *ages = parser.ages;
  const uint32_t *scores = parser.scores;
  uint32_t dropped = 0;
  static_assert(table_slots % 4 == 0);
  for (uint32_t g = 0; g < table_slots; g += 4) {
    if ((addresses[g] | addresses[g + 1] | addresses[g + 2] | addresses[g + 3]) == 0) continue;
    for (uint32_t i = g; i < g + 4; ++i) {
      const uint32_t address = addresses[i];
      const uint32_t age = ages[i];
      const uint32_t sum = age + increment;
      const uint32_t aged = sum | (0u - static_cast<uint32_t>(sum < age));  // saturated
      const uint32_t held = 0u - static_cast<uint32_t>(address != 0);
      const uint32_t new_age = age ^ ((aged ^ age) & held);
      const uint32_t expired = held & (0u - static_cast<uint32_t>(new_age > limit));
      ages[i] = new_age;
      addresses[i] = address & ~expired;
      dropped += expired & static_cast<uint32_t>(scores[i] >= threshold);
    }
  }
  parser.tracked_count -= dropped;
}

}  // namespace trevanix
