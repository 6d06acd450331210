// The parser handle: all per-instance state of one sample stream.
#pragma once

#include <cstdint>

#include "trevanix.h"

struct output_node;

struct adsb_parser {
  int32_t *raw_history;     // ring of centred samples, ring_span * 1000 entries
  uint32_t *rect_history;   // ring of rectified values, ring_span * 1000 entries
  uint32_t *carry_window;   // 480 * S: the stream's last 240 * S magnitudes, then room for as many more
  uint32_t *magnitude;      // conditioned magnitudes of the current block; null until the first block
  uint32_t *addresses;      // address table, 3072 slots; 0 = free
  uint32_t *ages;           // age of each slot, in 10 us units
  uint32_t *scores;         // confirmation points of each slot
  output_node *queue_head;  // frames awaiting delivery in this call
  output_node *queue_tail;
  message_callback callback;
  uint32_t last_level;      // duplicate window: the last scored frame's level,
  uint32_t last_score;      // its points,
  uint32_t tracked_count;   // number of confirmed slots
  uint32_t chip_samples;    // S, samples per 0.5 us chip
  uint32_t correction_level;
  uint32_t confirm_level;
  uint32_t ratio_num;       // preamble ratio, each 1..1000
  uint32_t ratio_den;
  uint32_t accept_weak;
  uint32_t timeout_s;
  int32_t dc_sum;           // sum of the last dc_len centred samples
  uint32_t mag_sum;         // sum of the last mag_len rectified values
  uint32_t dc_len;
  uint32_t mag_len;
  uint32_t ring_span;       // max(mag_len, 6) + 1
  uint32_t ring_pos;        // write position in both rings
  uint64_t sample_count;    // samples consumed since creation: the time base
  uint64_t last_time;       // and its timestamp
  void *user_data;

  // Beyond the record's documented fields: the capacity of `magnitude`,
  // which grows when a block is larger than every earlier one.
  uint32_t magnitude_capacity;

  // A bit for every address that may be in the table (track/address_table.h
  // keeps it): most lookups are of chance residuals, and this answers them
  // from 512 bytes that stay cached where the table itself does not.
  uint64_t held_filter[64];
  uint32_t filter_stale;  // a slot was freed since the filter was last rebuilt
};

namespace trevanix {

constexpr uint32_t table_slots = 3072;
constexpr uint32_t bucket_slots = 12;
constexpr uint32_t dc_window = 6;

// Samples of a preamble plus a 112-bit frame: the window each candidate needs.
constexpr uint32_t frame_window(uint32_t chip_samples) { return 240 * chip_samples; }

constexpr uint32_t confirm_threshold(const adsb_parser &p) { return 28 * p.confirm_level; }

}  // namespace trevanix
