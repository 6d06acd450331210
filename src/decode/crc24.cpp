#include "decode/crc24.h"

namespace trevanix {

uint32_t crc24_table[256];
uint32_t crc24_span_table[11][256];

void build_crc24_table() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i << 16;
    for (int bit = 0; bit < 8; ++bit) {
      v = (v & 0x800000) ? (v << 1) ^ crc24_generator : v << 1;
    }
    crc24_table[i] = v & 0xFFFFFF;
  }
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t v = crc24_table[b];
    crc24_span_table[0][b] = v;
    for (uint32_t k = 1; k < 11; ++k) {
      // One more zero byte behind it: the byte-wise step with data 0.
      v = ((v << 8) ^ crc24_table[(v >> 16) & 0xFF]) & 0xFFFFFF;
      crc24_span_table[k][b] = v;
    }
  }
}

}  // namespace trevanix
