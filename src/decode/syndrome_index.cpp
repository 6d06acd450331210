/*
 * Allocates, fills and releases the hash arrays behind a syndrome index. Key 0 means a free slot,
 * so zeroed memory is an empty map.
 */
#include "decode/syndrome_index.h"

#include "common/memory.h"

namespace trevanix {

bool allocate_syndrome_slots(syndrome_slots &slots, uint32_t slot_bits) {
  const std::size_t count = std::size_t{1} << slot_bits;
  auto *keys = allocate_zeroed<uint32_t>(count);
  auto *entries = allocate_zeroed<uint16_t>(count);
  if (keys == nullptr || entries == nullptr) {
    release_aligned(keys);
    release_aligned(entries);
    return false;
  }
  slots = {keys, entries, 32 - slot_bits};
  return true;
}

void release_syndrome_index(syndrome_index &index) {
  release_aligned(index.keys);
  release_aligned(index.entries);
  index = {nullptr, nullptr, 0};
}

void enter_syndrome(syndrome_slots &slots, uint32_t syndrome, uint16_t position) {
  // With shift 28 last_slot is 15, and a probe that finds slot 15 taken goes on at slot 0. A free
  // slot must remain, or it would not end.
  const uint32_t last_slot = 0xFFFFFFFFu >> slots.shift;
  uint32_t slot = home_slot(syndrome, slots.shift);
  while (slots.keys[slot] != 0) slot = (slot + 1) & last_slot;
  slots.keys[slot] = syndrome;
  slots.entries[slot] = position;
}

}  // namespace trevanix
