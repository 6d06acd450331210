// The table of aircraft addresses heard recently, with confirmation scores
// and ages: 256 buckets of 12 slots, an address living in the bucket of its
// low byte. The table also keeps the duplicate window of scoring (the last
// scored frame) and a filter of the addresses it holds.
#pragma once

#include <cstdint>

#include "track/output_queue.h"

namespace trevanix {

constexpr uint32_t table_slots = 3072;
constexpr uint32_t bucket_slots = 12;

struct address_table {
  uint32_t *addresses;  // 3072 slots; 0 = free
  uint32_t *ages;       // age of each slot, in 10 us units
  uint32_t *scores;     // confirmation points of each slot
  uint32_t tracked_count;  // number of confirmed slots
  uint32_t last_level;     // duplicate window: the last scored frame's level,
  uint32_t last_score;     // its points
  uint64_t last_time;      // and its timestamp
  uint32_t chip_samples;   // S: the repeat window, and 20 * S samples per age unit
  uint32_t confirm_level;
  uint32_t accept_weak;
  uint32_t timeout_s;
  // A bit for every address that may be in the table: most lookups are of
  // chance residuals, and this answers them from 512 bytes that stay cached
  // where the table itself does not.
  uint64_t held_filter[64];
  uint32_t filter_stale;  // a slot was freed since the filter was last rebuilt
};

// Settings from the creation arguments, every slot free. False when an
// array cannot be had (release_address_table then frees what was).
bool create_address_table(address_table &table, uint32_t chip_samples, uint32_t timeout_s,
                          uint32_t confirm_level, uint32_t accept_weak);
void release_address_table(address_table &table);

constexpr uint32_t confirm_threshold(const address_table &table) { return 28 * table.confirm_level; }

constexpr int32_t no_slot = -1;

enum verdict : uint32_t {
  verdict_none = 0,
  verdict_parity = 1,  // parity verified (or weak evidence admitted)
  verdict_known = 2,   // the residual is a confirmed address of the table
};

// What the decoder hands over for each frame that earned a verdict.
struct frame_hand_off {
  uint32_t verdict;
  int32_t slot;            // the decoder's last lookup for `address`, or no_slot
  uint32_t df;             // as finally classified, after any repair
  uint32_t residual;
  uint32_t address;
  uint32_t first_address;  // the address field as sliced, before repair
  uint32_t fixed_bits;
  uint32_t frame_len;      // bytes, 7 or 14
  uint32_t level;          // 1..65535
  uint64_t timestamp;
  const uint8_t *frame;    // 14 bytes, the first frame_len of which are the frame
};

// The filter bit of an address: from the high bits of a multiplicative
// hash, independent of the low byte that picks the bucket.
constexpr uint32_t filter_bit(uint32_t address) { return (address * 0x9E3779B1u) >> 20; }

inline bool maybe_held(const address_table &table, uint32_t address) {
  const uint32_t bit = filter_bit(address);
  return ((table.held_filter[bit / 64] >> (bit % 64)) & 1u) != 0;
}

// The slot holding `address` (not 0) in its bucket, searched whatever the
// filter says, or no_slot.
int32_t find_in_bucket(const address_table &table, uint32_t address);

// The slot holding `address` (not 0), or no_slot. The held_filter has a
// bit set for every held address (and perhaps for some freed since its
// last rebuild), so a clear bit, which most lookups of chance residuals
// meet, answers no_slot inline without reading the table.
inline int32_t find_address(const address_table &table, uint32_t address) {
  return maybe_held(table, address) ? find_in_bucket(table, address) : no_slot;
}

// Takes the bucket's first free slot for an address it does not hold, or
// evicts its oldest entry (the lowest index among equal ages).
int32_t claim_slot(address_table &table, uint32_t address);

// Scores the frame, claims or refreshes its slot, counts confirmations and
// queues the frame when its address is confirmed.
void track_frame(address_table &table, output_queue &queue, const frame_hand_off &frame);

// Ages every slot by the block's whole number of 10 us units (saturating)
// and frees those older than the timeout.
void age_addresses(address_table &table, uint32_t count);

}  // namespace trevanix
