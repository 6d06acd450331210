#include "decode/slice_neighbours.h"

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

template <uint32_t S>
inline void slice_bytes(const uint32_t *m, uint32_t first, uint32_t end, uint8_t (&frames)[8][16]) {
  for (uint32_t byte = first; byte < end; ++byte) {
    const four low = lane_byte<S>(m, byte);
    const four high = lane_byte<S>(m + 4, byte);
    for (uint32_t k = 0; k < 4; ++k) {
      frames[k][byte] = static_cast<uint8_t>(low[k]);
      frames[k + 4][byte] = static_cast<uint8_t>(high[k]);
    }
  }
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
  for (uint32_t k = 0; k < 8; ++k) frames[k][0] = static_cast<uint8_t>(byte0[k]);
  slice_bytes<S>(m, 1, 7, frames);
  if ((lanes & long_lanes) != 0) {
    slice_bytes<S>(m, 7, 14, frames);
  } else {
    for (auto &frame : frames) std::memset(frame + 7, 0, 7);
  }
  return lanes;
}

template uint32_t slice_neighbours<6>(const uint32_t *, uint32_t, uint8_t (&)[8][16]);
template uint32_t slice_neighbours<10>(const uint32_t *, uint32_t, uint8_t (&)[8][16]);
template uint32_t slice_neighbours<12>(const uint32_t *, uint32_t, uint8_t (&)[8][16]);

}  // namespace trevanix
