// An exact map from a syndrome to the position of its entry in one of the
// sorted correction tables. Most repair attempts are made on candidates
// that are no frame at all, so most lookups miss: open addressing over a
// power-of-two array of keys answers a hit or a miss from one or two
// neighbouring slots, where a bisection of the larger table takes thirteen
// dependent reads across 45 KiB. The sorted tables stay what they are.
#pragma once

#include <cstdint>

namespace trevanix {

// Read-only once built.
struct syndrome_index {
  const uint32_t *keys;     // the syndrome held by each slot; 0 marks a free slot
  const uint16_t *entries;  // the table position of that syndrome
  uint32_t shift;           // 32 - log2(slots)
};

constexpr uint32_t no_entry = 0xFFFFFFFFu;

// Slots start from the high bits of a multiplicative hash: the syndromes
// of neighbouring bits differ in few low bits.
inline uint32_t home_slot(uint32_t syndrome, uint32_t shift) {
  return (syndrome * 0x9E3779B1u) >> shift;
}

// The table position whose syndrome is `syndrome`, or no_entry. 0 is in no
// table and always gives no_entry. At least one slot is free, so the probe
// ends.
inline uint32_t find_entry(const syndrome_index &index, uint32_t syndrome) {
  const uint32_t last_slot = 0xFFFFFFFFu >> index.shift;
  for (uint32_t slot = home_slot(syndrome, index.shift);; slot = (slot + 1) & last_slot) {
    const uint32_t key = index.keys[slot];
    if (key == 0) return no_entry;
    if (key == syndrome) return index.entries[slot];
  }
}

// The arrays of an index being built, writable until it is published.
struct syndrome_slots {
  uint32_t *keys;
  uint16_t *entries;
  uint32_t shift;
};

// 2^slot_bits free slots. Returns false, with nothing held, when the
// memory cannot be had.
bool allocate_syndrome_slots(syndrome_slots &slots, uint32_t slot_bits);

// Enters a non-zero syndrome not yet present, at table position `position`.
void enter_syndrome(syndrome_slots &slots, uint32_t syndrome, uint16_t position);

// Releases an index that was never published (a build that failed later).
void release_syndrome_index(syndrome_index &index);

// The index of a whole table of `count` entries (distinct, non-zero
// syndromes), with 2^slot_bits slots, more than `count`.
template <typename Entry>
bool build_syndrome_index(syndrome_index &index, const Entry *table, uint32_t count,
                          uint32_t slot_bits) {
  syndrome_slots slots{};
  if (!allocate_syndrome_slots(slots, slot_bits)) return false;
  for (uint32_t i = 0; i < count; ++i) enter_syndrome(slots, table[i].syndrome, static_cast<uint16_t>(i));
  index = {slots.keys, slots.entries, slots.shift};
  return true;
}

}  // namespace trevanix
