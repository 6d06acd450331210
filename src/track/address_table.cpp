#include "track/address_table.h"

#include <cstdint>
#include <limits>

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
  const uint32_t saturate_from = std::numeric_limits<uint32_t>::max() - increment;
  for (uint32_t i = 0; i < table_slots; ++i) {
    if (parser.addresses[i] == 0) continue;
    const uint32_t age = parser.ages[i];
    parser.ages[i] = age > saturate_from ? std::numeric_limits<uint32_t>::max() : age + increment;
    if (parser.ages[i] > limit) {
      parser.addresses[i] = 0;
      if (parser.scores[i] >= threshold) --parser.tracked_count;
    }
  }
}

}  // namespace trevanix
