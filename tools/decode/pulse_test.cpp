#include "decode/pulse_test.h"

#include <algorithm>
#include <cmath>

namespace trevanix::tool {

namespace {

bool pulses_by_doubles(const uint16_t *samples, uint32_t count) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum += samples[i];
  const double mean = static_cast<double>(sum) / count;
  double deviation = 0, peak = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const double d = std::abs(static_cast<double>(samples[i]) - mean);
    deviation += d;
    if (d > peak) peak = d;
  }
  deviation /= count;
  return peak >= 40.0 && peak > 10.0 * deviation;
}

}  // namespace

bool block_has_pulses(const uint16_t *samples, uint32_t count) {
  if (count == 0) return false;
  // With mean = q + r/n (n samples, q whole), each distance times n is
  // n|x - q| - r above q and n|x - q| + r at or below it; the largest is at
  // the block's least or greatest word. Summed in 32 bits over pieces of
  // 2^16 words, which their sums fit, in loops that vectorise.
  constexpr uint32_t piece = 1u << 16;
  uint64_t sum = 0;
  uint16_t least = 65535, greatest = 0;
  for (uint32_t from = 0; from < count; from += piece) {
    const uint16_t *x = samples + from;
    const uint32_t length = std::min(count - from, piece);
    uint32_t part = 0;
    for (uint32_t i = 0; i < length; ++i) {
      part += x[i];
      least = std::min(least, x[i]);
      greatest = std::max(greatest, x[i]);
    }
    sum += part;
  }
  const uint64_t n = count, q = sum / n, r = sum % n;
  // sum |x - q| = sum - n q + 2 sum over x <= q of (q - x) = sum + n q - 2 sum min(x, q).
  const auto whole = static_cast<uint16_t>(q);
  uint64_t at_most = 0, at_or_below = 0;  // sum min(x, q); words x <= q
  for (uint32_t from = 0; from < count; from += piece) {
    const uint16_t *x = samples + from;
    const uint32_t length = std::min(count - from, piece);
    uint32_t part = 0, below = 0;
    for (uint32_t i = 0; i < length; ++i) {
      part += std::min(x[i], whole);
      below += x[i] <= whole;
    }
    at_most += part;
    at_or_below += below;
  }
  const uint64_t distance = sum + n * q - 2 * at_most;
  const double dn = static_cast<double>(n);
  // Exact but for a rounding or two of each product.
  const double total = dn * static_cast<double>(distance) +
                       static_cast<double>(r) * static_cast<double>(2 * static_cast<int64_t>(at_or_below) -
                                                                    static_cast<int64_t>(n));
  const double deviation = total / (dn * dn);
  const auto below = static_cast<int64_t>(n * (q - least) + r);
  const auto above = static_cast<int64_t>(n * (greatest - q)) - static_cast<int64_t>(r);
  const double peak = static_cast<double>(std::max(below, above)) / dn;

  // The doubles stray from these by the mean's rounding (below 2^-37 of a
  // unit) and about n roundings of the deviation's sum: margins far wider
  // than that leave the outcome certain.
  const double slack_deviation = (dn + 16.0) * 0x1p-50 * deviation + 0x1p-30;
  const double slack_peak = 0x1p-45 * peak + 0x1p-30;
  const bool surely_loud = peak - slack_peak >= 40.0;
  const bool surely_quiet = peak + slack_peak < 40.0;
  const bool surely_above = peak - slack_peak > 10.0 * (deviation + slack_deviation) * (1.0 + 0x1p-50);
  const bool surely_below = peak + slack_peak < 10.0 * (deviation - slack_deviation) * (1.0 - 0x1p-50);
  if (surely_quiet || surely_below) return false;
  if (surely_loud && surely_above) return true;
  return pulses_by_doubles(samples, count);
}

}  // namespace trevanix::tool
