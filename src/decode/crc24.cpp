#include "decode/crc24.h"

namespace trevanix {

uint32_t crc24_table[256];

void build_crc24_table() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i << 16;
    for (int bit = 0; bit < 8; ++bit) {
      v = (v & 0x800000) ? (v << 1) ^ crc24_generator : v << 1;
    }
    crc24_table[i] = v & 0xFFFFFF;
  }
}

}  // namespace trevanix
