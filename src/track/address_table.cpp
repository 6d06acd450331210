#include "track/address_table.h"

#include <cstdint>

#include "common/avx2.h"
#include "common/memory.h"
#include "common/vector_path.h"
#include "track/age_slots.h"
#include "track/repeat_window.h"

namespace trevanix {
namespace {

uint32_t bucket_start(uint32_t address) { return (address & 0xFF) * bucket_slots; }

void enter_in_filter(address_table &table, uint32_t address) {
  const uint32_t bit = filter_bit(address);
  table.held_filter[bit / 64] |= uint64_t{1} << (bit % 64);
}

// The filter of exactly the slots held now.
void rebuild_filter(address_table &table) {
  for (uint64_t &word : table.held_filter) word = 0;
  for (uint32_t g = 0; g < table_slots; g += 4) {
    const uint32_t *a = table.addresses + g;
    if ((a[0] | a[1] | a[2] | a[3]) == 0) continue;
    for (uint32_t i = 0; i < 4; ++i) {
      if (a[i] != 0) enter_in_filter(table, a[i]);
    }
  }
}

// Points for a frame: its number of bits, halved per repaired bit.
uint32_t frame_points(uint32_t frame_len, uint32_t fixed_bits) {
  return (frame_len << 3) >> fixed_bits;
}

bool weak_evidence(const frame_hand_off &frame) {
  return (frame.df == 11 && frame.residual != 0) || frame.address != frame.first_address;
}

// Repeats of one transmission, within one chip of the last scored frame,
// count only by what they improve on it.
void score_frame(address_table &p, uint32_t slot, uint32_t points, const frame_hand_off &frame) {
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

bool create_address_table(address_table &table, uint32_t chip_samples, uint32_t timeout_s,
                          uint32_t confirm_level, uint32_t accept_weak) {
  table.chip_samples = chip_samples;
  table.timeout_s = timeout_s;
  table.confirm_level = confirm_level;
  table.accept_weak = accept_weak;
  table.addresses = allocate_zeroed<uint32_t>(table_slots);
  table.ages = allocate_zeroed<uint32_t>(table_slots);
  table.scores = allocate_zeroed<uint32_t>(table_slots);
  return table.addresses != nullptr && table.ages != nullptr && table.scores != nullptr;
}

void release_address_table(address_table &table) {
  release_aligned(table.addresses);
  release_aligned(table.ages);
  release_aligned(table.scores);
}

int32_t find_in_bucket(const address_table &table, uint32_t address) {
  const uint32_t start = bucket_start(address);
  for (uint32_t i = start; i < start + bucket_slots; ++i) {
    if (table.addresses[i] == address) return static_cast<int32_t>(i);
  }
  return no_slot;
}

int32_t claim_slot(address_table &table, uint32_t address) {
  const uint32_t start = bucket_start(address);
  const uint32_t threshold = confirm_threshold(table);
  uint32_t slot = start;
  while (slot < start + bucket_slots && table.addresses[slot] != 0) ++slot;
  if (slot == start + bucket_slots) {
    slot = start;
    for (uint32_t i = start + 1; i < start + bucket_slots; ++i) {
      if (table.ages[i] > table.ages[slot]) slot = i;
    }
    if (table.scores[slot] >= threshold) --table.tracked_count;
    table.filter_stale = 1;
  }
  table.addresses[slot] = address;
  enter_in_filter(table, address);
  table.scores[slot] = 0;
  if (threshold == 0) ++table.tracked_count;
  return static_cast<int32_t>(slot);
}

void track_frame(address_table &table, output_queue &queue, const frame_hand_off &frame) {
  int32_t slot = frame.slot;
  if (frame.verdict != verdict_known) {
    uint32_t points = frame_points(frame.frame_len, frame.fixed_bits);
    bool admitted = true;
    if (weak_evidence(frame)) {
      admitted = table.accept_weak != 0;
      points >>= 1;
    }
    if (admitted) {
      if (slot == no_slot) slot = claim_slot(table, frame.address);
      const auto s = static_cast<uint32_t>(slot);
      table.ages[s] = 0;
      if (table.scores[s] < confirm_threshold(table)) score_frame(table, s, points, frame);
    }
  }
  if (slot != no_slot && table.scores[slot] >= confirm_threshold(table)) {
    enqueue_message(queue, frame.frame, frame.frame_len, frame.address, frame.level, frame.timestamp);
  }
}

void age_addresses(address_table &table, uint32_t count) {
  const uint32_t increment = count / (20 * table.chip_samples);
  const uint32_t limit = table.timeout_s * 100000u;
  const uint32_t threshold = confirm_threshold(table);
#ifdef TREVANIX_HAVE_AVX2_KERNELS
  if (vector_path_in_use() == vector_path::avx2) {
    age_slots_avx2(table, increment, limit, threshold);
  } else {
    age_slots(table, increment, limit, threshold);
  }
#else
  age_slots(table, increment, limit, threshold);
#endif
  // Addresses evicted or expired leave their bits set until a rebuild, which
  // waits for the end of a block: the filter need only hold every address held.
  if (table.filter_stale != 0) {
    rebuild_filter(table);
    table.filter_stale = 0;
  }
}

}  // namespace trevanix
