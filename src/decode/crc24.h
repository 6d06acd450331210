// Mode S parity: the CRC-24 residual of a frame.
#pragma once

#include <cstdint>

namespace trevanix {

// Remainder of i(x) * x^24 modulo the Mode S generator, for every byte i.
// Process-wide; filled once by build_crc24_table, read-only afterwards.
extern uint32_t crc24_table[256];

// The remainder contributed by byte value b when k more data bytes follow
// it: b(x) * x^(8k) * x^24 modulo the generator, for k = 0 .. 10. Filled
// with crc24_table. The residual is linear in the bytes, so a frame's
// remainder is the XOR of one entry per data byte, with no chain from byte
// to byte.
extern uint32_t crc24_span_table[11][256];

constexpr uint32_t crc24_generator = 0xFFF409;

void build_crc24_table();

// Frame length in bytes as announced by byte 0: DF 16 and above are 112-bit.
constexpr uint32_t frame_length(uint8_t byte0) { return (byte0 & 0x80) ? 14u : 7u; }

// The residual over an explicit length of 7 or 14 bytes: the remainder of
// all but the last three bytes, XORed with the parity field as received.
// 0 for a clean DF 17-19 frame, the interrogator code for a clean DF 11,
// the address for formats whose parity carries it.
inline uint32_t crc24_syndrome(const uint8_t *frame, uint32_t length) {
  uint32_t r = 0;
  const uint32_t data_bytes = length - 3;
  for (uint32_t i = 0; i < data_bytes; ++i) r ^= crc24_span_table[data_bytes - 1 - i][frame[i]];
  const uint32_t parity = static_cast<uint32_t>(frame[data_bytes]) << 16 |
                          static_cast<uint32_t>(frame[data_bytes + 1]) << 8 | frame[data_bytes + 2];
  return r ^ parity;
}

// The residual over the length byte 0 announces. The buffer holds 14 bytes.
inline uint32_t crc24_syndrome(const uint8_t *frame) {
  return crc24_syndrome(frame, frame_length(frame[0]));
}

}  // namespace trevanix
