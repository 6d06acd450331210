#include "decode/signal_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trevanix::tool {

namespace {

constexpr double full_scale = 2048.0;

// A carrier's mean square over its peak squared.
double relative(double mean_square) { return 2.0 * mean_square / (full_scale * full_scale); }

// The frame's chips, 0 = the first preamble pulse: true where a pulse is.
// Preamble pulses in chips 0, 2, 7, 9; bit k is a pulse in chip 16 + 2k
// when 1, in chip 17 + 2k when 0.
bool pulse_chip(const uint8_t *data, unsigned chip) {
  if (chip < 16) return chip == 0 || chip == 2 || chip == 7 || chip == 9;
  const unsigned bit = (chip - 16) / 2;
  const bool one = (data[bit / 8] >> (7 - bit % 8)) & 1;
  return ((chip - 16) % 2 == 0) == one;
}

double median_of(std::vector<double> &values) {
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

// The median variance of the block's windows that no frame touched (the
// windows' own means taken off, so a drifting DC is not counted as noise).
// Returns -1 when none is left.
double window_noise(signal_meter &m) {
  m.scratch.clear();
  const double n = noise_window_samples;
  for (size_t w = 0; w < m.window_sum.size(); ++w) {
    if (m.window_touched[w]) continue;
    const double s1 = static_cast<double>(m.window_sum[w]);
    const double s2 = static_cast<double>(m.window_square_sum[w]);
    m.scratch.push_back((s2 - s1 * s1 / n) / (n - 1));
  }
  return m.scratch.empty() ? -1.0 : median_of(m.scratch);
}

}  // namespace

void meter_start(signal_meter &m, unsigned chip_samples, size_t max_block) {
  m = signal_meter{};
  m.chip_samples = chip_samples;
  // A frame found at the start of a block may begin up to one window plus
  // the conditioning's delay (and the alignment search) before it.
  m.keep = 256 * static_cast<size_t>(chip_samples);
  m.held.resize(m.keep + max_block);
  const size_t span = 260 * static_cast<size_t>(chip_samples) + 1;
  m.sum.reserve(span);
  m.square_sum.reserve(span);
  const size_t windows = max_block / noise_window_stride + 1;
  m.window_sum.reserve(windows);
  m.window_square_sum.reserve(windows);
  m.window_touched.reserve(windows);
  m.scratch.reserve(windows);
}

void meter_begin_block(signal_meter &m, const uint16_t *samples, size_t count) {
  if (m.held_count > m.keep) {
    const size_t drop = m.held_count - m.keep;
    std::memmove(m.held.data(), m.held.data() + drop, m.keep * sizeof(uint16_t));
    m.held_count = m.keep;
    m.held_start += drop;
  }
  if (m.held_count + count > m.held.size()) m.held.resize(m.held_count + count);  // a larger block than announced
  m.block_start = m.held_start + m.held_count;
  m.block_count = count;
  std::memcpy(m.held.data() + m.held_count, samples, count * sizeof(uint16_t));
  m.held_count += count;

  // Window sums in 32 bits, which 64 squares of 12-bit values fit (words
  // above 4095 are garbage for a noise figure and are clipped here only).
  const size_t windows = count >= noise_window_samples ? (count - noise_window_samples) / noise_window_stride + 1 : 0;
  m.window_sum.resize(windows);
  m.window_square_sum.resize(windows);
  m.window_touched.assign(windows, 0);
  for (size_t w = 0; w < windows; ++w) {
    const uint16_t *x = samples + w * noise_window_stride;
    int32_t s1 = 0, s2 = 0;
    for (size_t k = 0; k < noise_window_samples; ++k) {
      const int32_t v = static_cast<int32_t>(x[k] < 4095 ? x[k] : 4095) - 2048;
      s1 += v;
      s2 += v * v;
    }
    m.window_sum[w] = s1;
    m.window_square_sum[w] = s2;
  }
}

double meter_frame_power(signal_meter &m, const uint8_t *data, unsigned length, uint64_t timestamp) {
  const int64_t S = m.chip_samples;
  const unsigned chips = 16 + 2 * 8 * length;
  const int64_t span = static_cast<int64_t>(chips) * S;
  // The first pulse: 240*S before the timestamp, less the conditioning's
  // delay, which depends on the pulse edges and the carrier phase (from
  // about S/2 to S + 1); searched over 0 .. 3S/2 + 2.
  const int64_t latest = static_cast<int64_t>(timestamp - m.held_start) - 240 * S;
  if (timestamp < m.held_start || latest < 0) return 0.0;
  const int64_t max_delay = std::min<int64_t>(3 * S / 2 + 2, latest);
  const int64_t earliest = latest - max_delay;
  if (earliest < 0 || latest + span > static_cast<int64_t>(m.held_count)) return 0.0;

  // Everything measured from the frame's own samples, so that the reading
  // does not depend on where blocks begin: the DC is their mean (the
  // carrier averages out over the window).
  const size_t n = static_cast<size_t>(latest + span - earliest);
  const uint16_t *x = m.held.data() + earliest;
  int64_t total = 0;
  for (size_t i = 0; i < n; ++i) total += int64_t{x[i]} - 2048;
  const double dc = static_cast<double>(total) / static_cast<double>(n);
  auto energy_of = [&](int64_t s1, int64_t s2, int64_t count) {  // around dc
    return static_cast<double>(s2) - 2.0 * dc * static_cast<double>(s1) + static_cast<double>(count) * dc * dc;
  };

  // Prefix sums over what the alignment reads, from `earliest`, so that a
  // run's sums are two lookups.
  const unsigned judged = std::min(chips, 16u + 2u * 32u);
  const size_t aligned = static_cast<size_t>(max_delay + judged * S);
  m.sum.resize(aligned + 1);
  m.square_sum.resize(aligned + 1);
  m.sum[0] = m.square_sum[0] = 0;
  for (size_t i = 0; i < aligned; ++i) {
    const int64_t v = int64_t{x[i]} - 2048;
    m.sum[i + 1] = m.sum[i] + v;
    m.square_sum[i + 1] = m.square_sum[i] + v * v;
  }

  // Alignment: the start whose pulse chips hold the most energy over its
  // empty chips, judged on the preamble and the first 32 bits (enough to
  // place a clean frame to the sample, at a fifth of the cost of all).
  // Around the frame's dc the score is sum(sign * (s2 - 2 dc s1)) over the
  // chips plus a term the same for every start. Both sums are exact in
  // integers and telescope over the prefix sums: a chip boundary counts by
  // the change of sign across it, so runs of equal chips cost nothing.
  int boundary_weight[16 + 2 * 32 + 1];
  unsigned boundaries[16 + 2 * 32 + 1];
  unsigned weighted = 0;
  int previous = 0;
  for (unsigned k = 0; k <= judged; ++k) {
    const int sign = k < judged ? (pulse_chip(data, k) ? 1 : -1) : 0;
    if (previous != sign) {
      boundary_weight[weighted] = previous - sign;
      boundaries[weighted++] = k;
    }
    previous = sign;
  }
  int64_t best_start = max_delay;
  double best_score = -1e300;
  for (int64_t start = 0; start <= max_delay; ++start) {
    int64_t s1 = 0, s2 = 0;
    for (unsigned b = 0; b < weighted; ++b) {
      const auto at = static_cast<size_t>(start + boundaries[b] * S);
      s1 += boundary_weight[b] * m.sum[at];
      s2 += boundary_weight[b] * m.square_sum[at];
    }
    const double score = static_cast<double>(s2) - 2.0 * dc * static_cast<double>(s1);
    if (score > best_score) {
      best_score = score;
      best_start = start;
    }
  }

  // Power over the chips' interiors, clear of the pulses' rise and fall:
  // the pulse chips hold carrier and noise, the empty chips noise alone.
  const int64_t edge = (S + 3) / 4;  // 2, 3, 3 samples of 6, 10, 12: an even count stays inside
  double pulse_energy = 0, gap_energy = 0;
  int64_t pulse_samples = 0, gap_samples = 0;
  for (unsigned c = 0; c < chips; ++c) {
    const int64_t from = best_start + c * S + edge;
    const int64_t to = best_start + (c + 1) * S - edge;
    int64_t s1 = 0, s2 = 0;
    for (int64_t i = from; i < to; ++i) {
      const int64_t v = int64_t{x[i]} - 2048;
      s1 += v;
      s2 += v * v;
    }
    if (pulse_chip(data, c)) {
      pulse_energy += energy_of(s1, s2, to - from);
      pulse_samples += to - from;
    } else {
      gap_energy += energy_of(s1, s2, to - from);
      gap_samples += to - from;
    }
  }
  const double mean_square = pulse_energy / static_cast<double>(pulse_samples) -
                             gap_energy / static_cast<double>(gap_samples);

  // Mark the frame's samples (and a chip either side) as not noise.
  const int64_t first = static_cast<int64_t>(m.held_start) + earliest + best_start - S;
  const int64_t last = first + span + 2 * S;  // exclusive
  const int64_t block = static_cast<int64_t>(m.block_start);
  // Window w covers [w * stride, w * stride + length) of the block.
  const int64_t stride = static_cast<int64_t>(noise_window_stride);
  const int64_t window = static_cast<int64_t>(noise_window_samples);
  const int64_t w_from = std::max<int64_t>(0, (first - block - window) / stride + 1);
  const int64_t w_to =
      std::min<int64_t>(static_cast<int64_t>(m.window_touched.size()), (last - block + stride - 1) / stride);
  for (int64_t w = w_from; w < w_to; ++w) m.window_touched[static_cast<size_t>(w)] = 1;

  // Below the noise: report a carrier at the converter's last bit.
  const double floor_square = 0.5;
  return relative(std::max(mean_square, floor_square));
}

double meter_end_block(signal_meter &m) {
  const double noise = window_noise(m);
  return noise < 0 ? -1.0 : relative(noise);
}

}  // namespace trevanix::tool
