#include "frontend/condition_narrow.h"

#include <cstring>

namespace trevanix {
namespace {

using lanes = int16_t __attribute__((vector_size(16)));
constexpr uint32_t lane_count = 8;

inline lanes load(const uint16_t *p) {
  lanes value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Entries before the chunk's first sample: six words, W - 1 <= 8 rectified values.
constexpr uint32_t back = 8;

}  // namespace

// With words below 4096 every intermediate fits a 16-bit lane: the sums of
// six words and six times a word are at most 6 * 4095 = 24570, and so is
// r_t = |6 x_(t-3) - (x_(t-5) + ... + x_t)| (the mid-scale offset cancels).
// Sums of two neighbours q_t = r_t + r_(t-1) fit unsigned 16 bits, halving
// the terms of the odd window: M_t = q_t + q_(t-2) + ... + q_(t-W+3) + r_(t-W+1),
// summed in 32 bits.
template <uint32_t W>
bool condition_chunk_narrow(const uint16_t *x, uint32_t n, int32_t *v, uint32_t *r, uint32_t *out) {
  static_assert(W % 2 == 1 && W >= 3 && W - 1 <= back);
  bool narrow = true;
  for (uint32_t k = 0; k < 6; ++k) narrow = narrow && v[k] >= -2048 && v[k] < 2048;
  for (uint32_t k = 1; k < W; ++k) narrow = narrow && r[k] < 32768;
  if (!narrow) return false;

  const uint32_t steps = (n + lane_count - 1) / lane_count * lane_count;
  alignas(16) uint16_t words[back + narrow_chunk + lane_count];
  alignas(16) int16_t rect[back + narrow_chunk + lane_count];
  alignas(16) uint16_t pairs[back + narrow_chunk + lane_count];
  // The copy gathers the bits of every word on the way.
  uint16_t any = 0;
  for (uint32_t i = 0; i < n; ++i) {
    words[back + i] = x[i];
    any |= x[i];
  }
  if (any >= 4096) return false;
  for (uint32_t k = 0; k < 6; ++k) words[back - 6 + k] = static_cast<uint16_t>(v[k] + 2048);
  for (uint32_t i = n; i < steps; ++i) words[back + i] = 0;
  for (uint32_t k = 1; k < W; ++k) rect[back - W + k] = static_cast<int16_t>(r[k]);

  lanes rect_bits = {};
  for (uint32_t i = back; i < back + steps; i += lane_count) {
    const lanes mid = load(words + i - 3);
    const lanes sum = load(words + i) + load(words + i - 1) + load(words + i - 2) + mid +
                      load(words + i - 4) + load(words + i - 5);
    const lanes centred = (mid + mid) * 3 - sum;
    const lanes rectified = centred < 0 ? -centred : centred;
    rect_bits |= rectified;
    std::memcpy(rect + i, &rectified, sizeof rectified);
  }
  // Where every rectified value the windows read is below small_bound, a
  // window's sum fits 16 bits and is formed there.
  constexpr int16_t small_bound = W * 8191u <= 65535u ? 8192 : 4096;
  bool small = true;
  for (uint32_t k = 0; k < lane_count; ++k) small = small && rect_bits[k] < small_bound;
  for (uint32_t k = 1; k < W; ++k) small = small && r[k] < static_cast<uint32_t>(small_bound);
  if (small) {
    for (uint32_t i = 0; i < n; ++i) {
      uint16_t m = 0;
      for (uint32_t k = 0; k < W; ++k) m = static_cast<uint16_t>(m + rect[back + i - k]);
      out[i] = m;
    }
  } else {
    // q from t = -(W - 3), the oldest the window reads.
    for (uint32_t i = back + 3 - W; i < back + steps; ++i) {
      pairs[i] = static_cast<uint16_t>(rect[i] + rect[i - 1]);
    }
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t m = static_cast<uint16_t>(rect[back + i - (W - 1)]);
      for (uint32_t k = 0; k + 1 < W; k += 2) m += pairs[back + i - k];
      out[i] = m;
    }
  }
  for (uint32_t i = n < 6 ? 0 : n - 6; i < n; ++i) v[6 + i] = words[back + i] - 2048;
  for (uint32_t i = n < W ? 0 : n - W; i < n; ++i) r[W + i] = static_cast<uint32_t>(rect[back + i]);
  return true;
}

template bool condition_chunk_narrow<3>(const uint16_t *, uint32_t, int32_t *, uint32_t *, uint32_t *);
template bool condition_chunk_narrow<7>(const uint16_t *, uint32_t, int32_t *, uint32_t *, uint32_t *);
template bool condition_chunk_narrow<9>(const uint16_t *, uint32_t, int32_t *, uint32_t *, uint32_t *);

}  // namespace trevanix
