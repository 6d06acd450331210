#include "decode/slice_neighbours.h"

#include <bit>
#include <cstring>

#include "decode/formats.h"

namespace trevanix {
namespace {

// Four neighbouring magnitudes, one per candidate; signed, as every vector
// unit compares signed 32-bit lanes and magnitudes stay below 2^31.
using four = int32_t __attribute__((vector_size(16)));

inline four row(const uint32_t *p) {
  four v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Byte `byte` of the frames of lanes k .. k + 3 (m points at lane k): a bit
// is 1 when its first chip is stronger than its second (the comparison's
// -1 subtracted).
template <uint32_t S>
inline four lane_byte(const uint32_t *m, uint32_t byte) {
  const uint32_t *bit = m + byte * 16 * S;
  four value = {};
  for (uint32_t b = 0; b < 8; ++b) {
    value = (value + value) - (row(bit + 2 * S * b) > row(bit + 2 * S * b + S));
  }
  return value;
}

// Bytes first .. first + 3 (those below `end`) of the frames of lanes
// k .. k + 3, byte first in the lowest bits of each lane, so that memory
// order is frame order on a little-endian machine.
template <uint32_t S>
inline four lane_word(const uint32_t *m, uint32_t first, uint32_t end) {
  four word = first < end ? lane_byte<S>(m, first) : four{};
  for (uint32_t byte = first + 1; byte < first + 4 && byte < end; ++byte) {
    word |= lane_byte<S>(m, byte) << static_cast<int32_t>(8 * (byte - first));
  }
  return word;
}

// Four words per lane, each the frame's next four bytes: transposing the
// 4 x 4 words puts each candidate's sixteen bytes together.
inline void put_frames(four w0, four w1, four w2, four w3, uint8_t (*frames)[16]) {
  if constexpr (std::endian::native == std::endian::little) {
    const four a = __builtin_shufflevector(w0, w1, 0, 4, 1, 5);
    const four b = __builtin_shufflevector(w0, w1, 2, 6, 3, 7);
    const four c = __builtin_shufflevector(w2, w3, 0, 4, 1, 5);
    const four d = __builtin_shufflevector(w2, w3, 2, 6, 3, 7);
    const four rows[4] = {__builtin_shufflevector(a, c, 0, 1, 4, 5), __builtin_shufflevector(a, c, 2, 3, 6, 7),
                          __builtin_shufflevector(b, d, 0, 1, 4, 5), __builtin_shufflevector(b, d, 2, 3, 6, 7)};
    std::memcpy(frames, rows, sizeof rows);
  } else {
    const four words[4] = {w0, w1, w2, w3};
    for (uint32_t k = 0; k < 4; ++k) {
      for (uint32_t byte = 0; byte < 16; ++byte) {
        frames[k][byte] = static_cast<uint8_t>(static_cast<uint32_t>(words[byte / 4][k]) >> (8 * (byte % 4)));
      }
    }
  }
}

// Bytes 1 .. end - 1 of the four lanes at m, byte 0 given.
template <uint32_t S>
inline void slice_four(const uint32_t *m, four byte0, uint32_t end, uint8_t (*frames)[16]) {
  four w0 = byte0;
  for (uint32_t byte = 1; byte < 4; ++byte) w0 |= lane_byte<S>(m, byte) << static_cast<int32_t>(8 * byte);
  put_frames(w0, lane_word<S>(m, 4, end), lane_word<S>(m, 8, end), lane_word<S>(m, 12, end), frames);
}

}  // namespace

template <uint32_t S>
uint32_t slice_neighbours(const uint32_t *m, uint32_t lanes, uint8_t (&frames)[8][16]) {
  const four low = lane_byte<S>(m, 0);
  const four high = lane_byte<S>(m + 4, 0);
  uint32_t byte0[8];
  for (uint32_t k = 0; k < 4; ++k) {
    byte0[k] = static_cast<uint32_t>(low[k]);
    byte0[k + 4] = static_cast<uint32_t>(high[k]);
  }
  uint32_t long_lanes = 0;
  for (uint32_t k = 0; k < 8; ++k) {
    const uint32_t format = df_bit(byte0[k] >> 3u);
    if (discarded_formats & format) lanes &= ~(1u << k);
    if (!(short_only_formats & format)) long_lanes |= 1u << k;
  }
  if (lanes == 0) return 0;
  const uint32_t end = (lanes & long_lanes) != 0 ? 14 : 7;
  slice_four<S>(m, low, end, frames);
  slice_four<S>(m + 4, high, end, frames + 4);
  return lanes;
}

template uint32_t slice_neighbours<6>(const uint32_t *, uint32_t, uint8_t (&)[8][16]);
template uint32_t slice_neighbours<10>(const uint32_t *, uint32_t, uint8_t (&)[8][16]);
template uint32_t slice_neighbours<12>(const uint32_t *, uint32_t, uint8_t (&)[8][16]);

}  // namespace trevanix
