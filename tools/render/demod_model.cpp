/*
 * Turns samples into a magnitude stream once, then judges any position in it: the preamble test,
 * the bit slicer and the level all read that stream at the same t and chip length, and hold no
 * state between calls.
 */
#include "demod_model.h"

#include <algorithm>
#include <cstdlib>

namespace trevanix::render::model {

uint32_t magnitude_window(uint32_t chip_samples) {
  switch (chip_samples) {
    case 6: return 3;
    case 10: return 7;
    case 12: return 9;
    // Integer division; it would give 5, 8 and 10 for the rates listed above, so those cases are
    // not redundant.
    default: return 5 * chip_samples / 6;
  }
}

std::vector<uint32_t> magnitudes(const std::vector<uint16_t> &samples, uint32_t chip_samples) {
  const std::size_t n = samples.size();
  const auto v = [&](std::ptrdiff_t t) -> int64_t {
    return t < 0 ? 0 : int64_t{samples[static_cast<std::size_t>(t)]} - 2048;
  };
  std::vector<int64_t> r(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto t = static_cast<std::ptrdiff_t>(i);
    int64_t d = 0;
    for (std::ptrdiff_t k = 0; k < 6; ++k) d += v(t - k);
    // A constant input cancels, 6c - 6c = 0, so an offset from mid-scale adds nothing once six
    // samples are in.
    r[i] = std::llabs(6 * v(t - 3) - d);
  }
  const std::size_t w = magnitude_window(chip_samples);
  std::vector<uint32_t> m(n);
  int64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sum += r[i];
    if (i >= w) sum -= r[i - w];
    m[i] = static_cast<uint32_t>(sum);
  }
  return m;
}

bool preamble_passes(const std::vector<uint32_t> &m, std::size_t t, uint32_t chip_samples,
                     uint32_t num, uint32_t den) {
  const std::size_t s = chip_samples;
  if (t + 16 * s > m.size()) return false;
  // The weakest of the four pulses counts, so one missing pulse fails the test.
  const uint64_t p = std::min({m[t], m[t + 2 * s], m[t + 7 * s], m[t + 9 * s]});
  uint64_t q = 0;
  for (std::size_t k : {1u, 3u, 4u, 5u, 6u, 8u, 10u, 11u, 12u, 13u, 14u, 15u}) q += m[t + k * s];
  // Cross-multiplied to avoid rounding; strict, so an all-zero stretch fails.
  return p * num > q * den;
}

std::array<uint8_t, 14> slice(const std::vector<uint32_t> &m, std::size_t t, uint32_t chip_samples) {
  const std::size_t s = chip_samples;
  std::array<uint8_t, 14> bytes{};
  for (std::size_t k = 0; k < 112; ++k) {
    const std::size_t a = t + 16 * s + 2 * s * k;
    // A tie or a chip past the end leaves the bit 0. Bits fill from the top: k = 9 sets 0x40 in
    // byte 1.
    if (a + s < m.size() && m[a] > m[a + s]) {
      bytes[k / 8] = static_cast<uint8_t>(bytes[k / 8] | (0x80u >> (k % 8)));
    }
  }
  return bytes;
}

uint32_t contrast_sum(const std::vector<uint32_t> &m, std::size_t t, uint32_t chip_samples,
                      uint32_t length) {
  const std::size_t s = chip_samples;
  uint32_t sum = 0;
  for (std::size_t k = 0; k < 8u * length; ++k) {
    const std::size_t a = t + 16 * s + 2 * s * k;
    if (a + s >= m.size()) break;
    sum += static_cast<uint32_t>(std::llabs(int64_t{m[a]} - int64_t{m[a + s]}));
  }
  return sum;
}

uint32_t level(const std::vector<uint32_t> &m, std::size_t t, uint32_t chip_samples, uint32_t length) {
  const uint64_t sum = contrast_sum(m, t, chip_samples, length);
  // Dividing by length makes short and long frames comparable. With S = 6, length 7 and sum 25200:
  // 3150 * 65535 / 25200 = 8191.
  const uint64_t q = ((sum >> 3) * 65535) / (uint64_t{magnitude_window(chip_samples)} * 6 * length * 200);
  return static_cast<uint32_t>(std::clamp<uint64_t>(q, 1, 65535));
}

}  // namespace trevanix::render::model
