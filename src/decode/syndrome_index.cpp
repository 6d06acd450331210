#include "decode/syndrome_index.h"

#include <cstring>

#include "api/memory.h"

namespace trevanix {

bool allocate_syndrome_index(syndrome_index &index, uint32_t slot_bits) {
  const std::size_t slots = std::size_t{1} << slot_bits;
  auto *keys = allocate_array<uint32_t>(slots);
  auto *entries = allocate_array<uint16_t>(slots);
  if (keys == nullptr || entries == nullptr) {
    release_aligned(keys);
    release_aligned(entries);
    return false;
  }
  std::memset(keys, 0, slots * sizeof(uint32_t));
  std::memset(entries, 0, slots * sizeof(uint16_t));
  index = {keys, entries, 32 - slot_bits};
  return true;
}

void release_syndrome_index(syndrome_index &index) {
  release_aligned(index.keys);
  release_aligned(index.entries);
  index = {nullptr, nullptr, 0};
}

void enter_syndrome(syndrome_index &index, uint32_t syndrome, uint16_t position) {
  const uint32_t last_slot = 0xFFFFFFFFu >> index.shift;
  uint32_t slot = home_slot(syndrome, index.shift);
  while (index.keys[slot] != 0) slot = (slot + 1) & last_slot;
  index.keys[slot] = syndrome;
  index.entries[slot] = position;
}

}  // namespace trevanix
