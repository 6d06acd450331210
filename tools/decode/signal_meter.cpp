#include "decode/signal_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "decode/kth_smallest.h"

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

// Sum and sum of squares of a noise window around mid-scale, in 32 bits,
// which 64 squares of 12-bit values fit (words above 4095 are garbage for a
// noise figure and are clipped here only). The centred values fit 16 bits,
// and eight of them a 16-bit lane: the sums vectorise as adds of 16-bit
// lanes and multiply-adds of pairs.
void window_sums(const uint16_t *x, int32_t &s1, int32_t &s2) {
  int16_t lane[8] = {};
  s2 = 0;
  for (size_t k = 0; k < noise_window_samples; k += 8) {
    for (size_t j = 0; j < 8; ++j) {
      const uint16_t word = x[k + j];
      const uint16_t over = word > 4095 ? static_cast<uint16_t>(word - 4095) : uint16_t{0};
      const auto v = static_cast<int16_t>(word - over - 2048);
      lane[j] = static_cast<int16_t>(lane[j] + v);
      s2 += v * v;
    }
  }
  s1 = 0;
  for (const int16_t l : lane) s1 += l;
}

// The median variance of the block's windows that no frame touched (the
// windows' own means taken off, so a drifting DC is not counted as noise),
// summed only now that the frames have marked theirs. Returns -1 when none
// is left.
double window_noise(signal_meter &m) {
  const uint16_t *block = m.held.data() + (m.held_count - m.block_count);
  m.scratch.resize(m.window_touched.size());
  const double n = noise_window_samples;
  size_t kept = 0;
  for (size_t w = 0; w < m.window_touched.size(); ++w) {
    if (m.window_touched[w]) continue;  // frames touch runs of windows: a branch that is guessed right
    int32_t s1, s2;
    window_sums(block + w * noise_window_stride, s1, s2);
    const double d1 = s1, d2 = s2;
    m.scratch[kept++] = (d2 - d1 * d1 / n) / (n - 1);
  }
  return kept == 0 ? -1.0 : kth_smallest(m.scratch.data(), kept, kept / 2);
}

}  // namespace

void meter_start(signal_meter &m, unsigned chip_samples, size_t max_block) {
  m = signal_meter{};
  m.chip_samples = chip_samples;
  // A frame found at the start of a block may begin up to one window plus
  // the conditioning's delay (and the alignment search) before it.
  m.keep = 256 * static_cast<size_t>(chip_samples);
  m.held.resize(m.keep + max_block);
  const size_t windows = max_block / noise_window_stride + 1;
  m.window_touched.reserve(windows);
  m.scratch.reserve(windows);
}

uint16_t *meter_block_space(signal_meter &m) {
  if (m.held_count > m.keep) {
    const size_t drop = m.held_count - m.keep;
    std::memmove(m.held.data(), m.held.data() + drop, m.keep * sizeof(uint16_t));
    m.held_count = m.keep;
    m.held_start += drop;
  }
  return m.held.data() + m.held_count;
}

void meter_begin_block(signal_meter &m, const uint16_t *samples, size_t count) {
  if (samples != m.held.data() + m.held_count || m.held_count > m.keep) {
    meter_block_space(m);
    if (m.held_count + count > m.held.size()) m.held.resize(m.held_count + count);  // a larger block than announced
    std::memmove(m.held.data() + m.held_count, samples, count * sizeof(uint16_t));
  }
  m.block_start = m.held_start + m.held_count;
  m.block_count = count;
  m.held_count += count;
  // Window w covers [w * stride, w * stride + length) of the block.
  const size_t windows = count >= noise_window_samples ? (count - noise_window_samples) / noise_window_stride + 1 : 0;
  m.window_touched.assign(windows, 0);
}

namespace {

// The chips of one byte's 8 bits as +1 (pulse) and -1 (empty): a 1 is a
// pulse then none, a 0 none then a pulse.
struct byte_chip_table {
  int8_t sign[256][16];
  constexpr byte_chip_table() : sign{} {
    for (unsigned byte = 0; byte < 256; ++byte) {
      for (unsigned bit = 0; bit < 8; ++bit) {
        const bool one = (byte >> (7 - bit)) & 1;
        sign[byte][2 * bit] = one ? 1 : -1;
        sign[byte][2 * bit + 1] = one ? -1 : 1;
      }
    }
  }
};
constexpr byte_chip_table byte_chips;

// The frame's chips as +1 (pulse) and -1 (empty), 0 = the first preamble
// pulse; returns how many.
unsigned chip_signs(const uint8_t *data, unsigned length, int8_t (&sign)[16 + 2 * 8 * 14]) {
  const unsigned bytes = std::min(length, 14u);
  for (unsigned c = 0; c < 16; ++c) sign[c] = pulse_chip(data, c) ? 1 : -1;
  for (unsigned k = 0; k < bytes; ++k) std::memcpy(sign + 16 + 16 * k, byte_chips.sign[data[k]], 16);
  return 16 + 16 * bytes;
}

// The arithmetic of a frame's sums. Frames of 12-bit words (all of them,
// from a 12-bit converter) are summed in 32 bits: a centred value squared
// fits 22 bits, every partial sum below fits 31. Wider words (up to 16 bits,
// which the library also takes) need 64-bit squares; both give the same
// integers.
struct twelve_bit_words {
  using square = int32_t;
  static square squared(int32_t v) { return v * v; }
  // Sum and sum of squares of x[0 .. n) around mid-scale. In 16-bit values,
  // whose squares vectorise as multiply-adds of pairs, and in pieces of 480,
  // whose squares (2048^2 at most) stay below 2^31.
  static void sums(const uint16_t *x, size_t n, int64_t &s1, int64_t &s2) {
    s1 = s2 = 0;
    for (size_t from = 0; from < n; from += 480) {
      const size_t to = std::min(n, from + 480);
      int32_t a = 0, b = 0;
      for (size_t i = from; i < to; ++i) {
        const auto v = static_cast<int16_t>(x[i] - 2048);
        a += v;
        b += v * v;
      }
      s1 += a;
      s2 += b;
    }
  }
};
struct wide_words {
  using square = int64_t;
  static square squared(int32_t v) {  // below 2^32 for any 16-bit word
    return static_cast<int64_t>(static_cast<uint32_t>(v) * static_cast<uint32_t>(v));
  }
  static void sums(const uint16_t *x, size_t n, int64_t &s1, int64_t &s2) {
    s1 = s2 = 0;
    for (size_t i = 0; i < n; ++i) {
      const int32_t v = int32_t{x[i]} - 2048;
      s1 += v;
      s2 += squared(v);
    }
  }
};

// Sum and sum of squares of x[0 .. N) around mid-scale.
template <unsigned N, typename Words>
void centred_sums(const uint16_t *x, int64_t &s1, int64_t &s2) {
  if constexpr (std::is_same_v<Words, twelve_bit_words> && N >= 8) {
    int64_t a, b;  // a whole chip: as the runs, in 16-bit values
    Words::sums(x, N, a, b);
    s1 = a;
    s2 = b;
  } else {
    int32_t a = 0;
    typename Words::square b = 0;
    for (unsigned i = 0; i < N; ++i) {
      const int32_t v = int32_t{x[i]} - 2048;
      a += v;
      b += Words::squared(v);
    }
    s1 = a;
    s2 = b;
  }
}

// The start (0 .. max_delay) of the frame's chips in x whose pulse chips
// hold the most energy over its empty chips, judged on the first `judged`
// chips. Around the frame's dc the score is sum(sign * (s2 - 2 dc s1)) over
// the chips plus a term the same for every start; both sums are exact
// integers. At start 0 they are the signed chip sums; one sample later
// every chip boundary has moved by one sample, so the sums change by the
// samples at the boundaries where the sign changes (runs of equal chips
// cost nothing): twice the sample where a pulse ends, less twice where one
// begins, and once each at the two ends.
template <unsigned S, typename Words>
int64_t best_alignment(const uint16_t *x, const int8_t *sign, unsigned judged, unsigned max_delay, double dc) {
  using square = typename Words::square;
  // The signed chip sums at start 0: twice the pulse chips' less all. The
  // pulse chips are the preamble's four and one of each bit's two.
  int64_t s1, s2;
  Words::sums(x, judged * S, s1, s2);
  int64_t p1 = 0, p2 = 0;
  for (const unsigned k : {0u, 2u, 7u, 9u}) {
    int64_t c1, c2;
    centred_sums<S, Words>(x + k * S, c1, c2);
    p1 += c1;
    p2 += c2;
  }
  for (unsigned k = 16; k < judged; k += 2) {
    int64_t c1, c2;
    centred_sums<S, Words>(x + (k + (sign[k] > 0 ? 0 : 1)) * S, c1, c2);
    p1 += c1;
    p2 += c2;
  }
  s1 = 2 * p1 - s1;
  s2 = 2 * p2 - s2;
  constexpr unsigned most = 3 * S / 2 + 2;
  int32_t rise1[most] = {}, fall1[most] = {};
  square rise2[most] = {}, fall2[most] = {};
  // The boundaries inside the judged chips, listed without a branch on the
  // bits (which no predictor guesses).
  unsigned boundary[16 + 2 * 32];
  unsigned boundaries = 0;
  for (unsigned k = 1; k < judged; ++k) {
    boundary[boundaries] = k;
    boundaries += sign[k] != sign[k - 1];
  }
  // The samples each boundary passes over, for every step at once; the whole
  // search (all but at the stream's very start) in runs of constant length.
  auto add_runs = [&](unsigned steps) {
    for (unsigned b = 0; b < boundaries; ++b) {
      const unsigned k = boundary[b];
      int32_t *a1 = sign[k] > 0 ? rise1 : fall1;
      square *a2 = sign[k] > 0 ? rise2 : fall2;
      const uint16_t *at = x + k * S;
      for (unsigned t = 0; t < steps; ++t) {
        const int32_t v = int32_t{at[t]} - 2048;
        a1[t] += v;
        a2[t] += Words::squared(v);
      }
    }
  };
  if (max_delay == most)
    add_runs(most);
  else
    add_runs(max_delay);
  // Chip 0 is a pulse: its start counts once, as does the last judged
  // chip's end.
  const int last = sign[judged - 1];
  int64_t best_start = max_delay;
  double best_score = -1e300;
  for (unsigned start = 0; start <= max_delay; ++start) {
    if (start > 0) {
      const unsigned t = start - 1;
      const int32_t head = int32_t{x[t]} - 2048;
      const int32_t tail = int32_t{x[judged * S + t]} - 2048;
      s1 += 2 * (int64_t{fall1[t]} - rise1[t]) - head + last * tail;
      s2 += 2 * (static_cast<int64_t>(fall2[t]) - rise2[t]) - Words::squared(head) + last * Words::squared(tail);
    }
    const double score = static_cast<double>(s2) - 2.0 * dc * static_cast<double>(s1);
    if (score > best_score) {
      best_score = score;
      best_start = start;
    }
  }
  return best_start;
}

// The frame's power from its samples x[0 .. max_delay + chips*S), which
// hold its first pulse at max_delay or less (x is `earliest` in the held
// samples); dc is their mean.
template <unsigned S, typename Words>
double frame_power(signal_meter &m, const uint16_t *x, const int8_t *sign, unsigned chips, unsigned max_delay,
                   double dc, int64_t earliest) {
  auto energy_of = [&](int64_t s1, int64_t s2, int64_t count) {  // around dc
    return static_cast<double>(s2) - 2.0 * dc * static_cast<double>(s1) + static_cast<double>(count) * dc * dc;
  };

  // Alignment judged on the preamble and the first 32 bits: enough to place
  // a clean frame to the sample, at a fifth of the cost of all.
  const unsigned judged = std::min(chips, 16u + 2u * 32u);
  const int64_t best_start = best_alignment<S, Words>(x, sign, judged, max_delay, dc);

  // Power over the chips' interiors, clear of the pulses' rise and fall:
  // the pulse chips hold carrier and noise, the empty chips noise alone.
  constexpr unsigned edge = (S + 3) / 4;  // 2, 3, 3 samples of 6, 10, 12: an even count stays inside
  constexpr unsigned inside = S - 2 * edge;
  // Each sum runs in chip order. A bit's two chips are one pulse and one
  // empty chip, so it adds to each sum once, choosing without a branch.
  double pulse_energy = 0, gap_energy = 0;
  const uint16_t *first_chip = x + best_start + edge;
  for (unsigned c = 0; c < 16; ++c) {
    int64_t c1, c2;
    centred_sums<inside, Words>(first_chip + c * S, c1, c2);
    (sign[c] > 0 ? pulse_energy : gap_energy) += energy_of(c1, c2, inside);
  }
  for (unsigned c = 16; c < chips; c += 2) {
    int64_t a1, a2, b1, b2;
    centred_sums<inside, Words>(first_chip + c * S, a1, a2);
    centred_sums<inside, Words>(first_chip + (c + 1) * S, b1, b2);
    const double energy[2] = {energy_of(a1, a2, inside), energy_of(b1, b2, inside)};
    const unsigned pulse = sign[c] > 0 ? 0 : 1;  // an index, which compilers do not turn into a branch
    pulse_energy += energy[pulse];
    gap_energy += energy[pulse ^ 1];
  }
  const auto bits = static_cast<int64_t>(chips - 16) / 2;
  const int64_t pulse_samples = (4 + bits) * inside, gap_samples = (12 + bits) * inside;
  const double mean_square = pulse_energy / static_cast<double>(pulse_samples) -
                             gap_energy / static_cast<double>(gap_samples);

  // Mark the frame's samples (and a chip either side) as not noise.
  const int64_t span = static_cast<int64_t>(chips) * S;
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

template <unsigned S>
double frame_power(signal_meter &m, const uint8_t *data, unsigned length, uint64_t timestamp) {
  int8_t sign[16 + 2 * 8 * 14];
  const unsigned chips = chip_signs(data, length, sign);
  const int64_t span = static_cast<int64_t>(chips) * S;
  // The first pulse: 240*S before the timestamp, less the conditioning's
  // delay, which depends on the pulse edges and the carrier phase (from
  // about S/2 to S + 1); searched over 0 .. 3S/2 + 2.
  constexpr int64_t search = 3 * S / 2 + 2;
  const int64_t latest = static_cast<int64_t>(timestamp - m.held_start) - 240 * int64_t{S};
  if (timestamp < m.held_start || latest < 0) return 0.0;
  const int64_t max_delay = std::min(search, latest);
  const int64_t earliest = latest - max_delay;
  if (earliest < 0 || latest + span > static_cast<int64_t>(m.held_count)) return 0.0;

  // Everything measured from the frame's own samples, so that the reading
  // does not depend on where blocks begin: the DC is their mean (the
  // carrier averages out over the window). Fewer than 2^16 words: their
  // sum fits 32 bits.
  const size_t n = static_cast<size_t>(latest + span - earliest);
  const uint16_t *x = m.held.data() + earliest;
  uint32_t raw = 0;
  uint16_t bits = 0;
  for (size_t i = 0; i < n; ++i) {
    raw += x[i];
    bits = static_cast<uint16_t>(bits | x[i]);
  }
  const int64_t total = int64_t{raw} - 2048 * static_cast<int64_t>(n);
  const double dc = static_cast<double>(total) / static_cast<double>(n);
  const auto delay = static_cast<unsigned>(max_delay);
  if (bits < 4096) return frame_power<S, twelve_bit_words>(m, x, sign, chips, delay, dc, earliest);
  return frame_power<S, wide_words>(m, x, sign, chips, delay, dc, earliest);
}

}  // namespace

double meter_frame_power(signal_meter &m, const uint8_t *data, unsigned length, uint64_t timestamp) {
  switch (m.chip_samples) {
    case 6: return frame_power<6>(m, data, length, timestamp);
    case 10: return frame_power<10>(m, data, length, timestamp);
    case 12: return frame_power<12>(m, data, length, timestamp);
    default: return 0.0;  // the rates are 12, 20 and 24 MS/s only
  }
}

double meter_end_block(signal_meter &m) {
  const double noise = window_noise(m);
  return noise < 0 ? -1.0 : relative(noise);
}

}  // namespace trevanix::tool
