// Mode S parity: the CRC-24 residual of a frame.
#pragma once

#include <array>
#include <cstdint>

namespace trevanix {

constexpr uint32_t crc24_generator = 0xFFF409;

using crc24_rows = std::array<std::array<uint32_t, 256>, 11>;

// Row k, for k = 0 .. 10: the remainder contributed by byte value b when k
// more data bytes follow it, b(x) * x^(8k) * x^24 modulo the generator. Row
// 0 is the classic byte table. The residual is linear in the bytes, so a
// frame's remainder is the XOR of one entry per data byte, with no chain
// from byte to byte.
constexpr crc24_rows make_crc24_span_table() {
  crc24_rows rows{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i << 16;
    for (int bit = 0; bit < 8; ++bit) v = (v & 0x800000) ? (v << 1) ^ crc24_generator : v << 1;
    rows[0][i] = v & 0xFFFFFF;
  }
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t v = rows[0][b];
    for (uint32_t k = 1; k < 11; ++k) {
      // One more zero byte behind it: the byte-wise step with data 0.
      v = ((v << 8) ^ rows[0][(v >> 16) & 0xFF]) & 0xFFFFFF;
      rows[k][b] = v;
    }
  }
  return rows;
}

// Computed by the compiler: nothing to build, nothing to write.
inline constexpr crc24_rows crc24_span_table = make_crc24_span_table();

// Remainder of i(x) * x^24 modulo the generator, for every byte i.
inline constexpr const std::array<uint32_t, 256> &crc24_table = crc24_span_table[0];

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
