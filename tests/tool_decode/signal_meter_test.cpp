// The signal meter against the plain reckoning of its readings: for every
// frame of a rendered stream, fed in blocks, the meter's power is the very
// double that the definitions give when summed the long way (every sample
// of every chip, at every start of the alignment search), and the block's
// noise reading is the median of its untouched windows' variances summed
// the long way. Streams of 12-bit words and of wider words (the meter sums
// them in different widths), at every rate, frames near the stream's start
// and across block boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "decode/kth_smallest.h"
#include "decode/signal_meter.h"
#include "modes_frame.h"
#include "pulse_render.h"

namespace trevanix::tool {
namespace {

bool pulse_chip(const uint8_t *data, unsigned chip) {
  if (chip < 16) return chip == 0 || chip == 2 || chip == 7 || chip == 9;
  const unsigned bit = (chip - 16) / 2;
  const bool one = (data[bit / 8] >> (7 - bit % 8)) & 1;
  return ((chip - 16) % 2 == 0) == one;
}

// Sum and sum of squares of the words [from, to) around mid-scale.
void plain_sums(const uint16_t *x, int64_t from, int64_t to, int64_t &s1, int64_t &s2) {
  s1 = s2 = 0;
  for (int64_t i = from; i < to; ++i) {
    const int64_t v = int64_t{x[i]} - 2048;
    s1 += v;
    s2 += v * v;
  }
}

// The reading as defined in signal_meter.h, on the samples the meter holds.
double plain_power(const signal_meter &m, const uint8_t *data, unsigned length, uint64_t timestamp) {
  const int64_t S = m.chip_samples;
  const unsigned chips = 16 + 16 * length;
  const int64_t span = chips * S;
  const int64_t latest = static_cast<int64_t>(timestamp - m.held_start) - 240 * S;
  if (timestamp < m.held_start || latest < 0) return 0.0;
  const int64_t max_delay = std::min<int64_t>(3 * S / 2 + 2, latest);
  const int64_t earliest = latest - max_delay;
  if (latest + span > static_cast<int64_t>(m.held_count)) return 0.0;
  const uint16_t *x = m.held.data() + earliest;
  int64_t total, unused;
  plain_sums(x, 0, max_delay + span, total, unused);
  const double dc = static_cast<double>(total) / static_cast<double>(max_delay + span);
  auto energy_of = [&](int64_t s1, int64_t s2, int64_t count) {
    return static_cast<double>(s2) - 2.0 * dc * static_cast<double>(s1) + static_cast<double>(count) * dc * dc;
  };
  const unsigned judged = std::min(chips, 80u);
  int64_t best_start = max_delay;
  double best_score = -1e300;
  for (int64_t start = 0; start <= max_delay; ++start) {
    int64_t s1 = 0, s2 = 0;
    for (unsigned c = 0; c < judged; ++c) {
      int64_t c1, c2;
      plain_sums(x, start + c * S, start + (c + 1) * S, c1, c2);
      const int sign = pulse_chip(data, c) ? 1 : -1;
      s1 += sign * c1;
      s2 += sign * c2;
    }
    const double score = static_cast<double>(s2) - 2.0 * dc * static_cast<double>(s1);
    if (score > best_score) {
      best_score = score;
      best_start = start;
    }
  }
  const int64_t edge = (S + 3) / 4;
  double pulse_energy = 0, gap_energy = 0;
  int64_t pulse_samples = 0, gap_samples = 0;
  for (unsigned c = 0; c < chips; ++c) {
    const int64_t from = best_start + c * S + edge, to = best_start + (c + 1) * S - edge;
    int64_t s1, s2;
    plain_sums(x, from, to, s1, s2);
    (pulse_chip(data, c) ? pulse_energy : gap_energy) += energy_of(s1, s2, to - from);
    (pulse_chip(data, c) ? pulse_samples : gap_samples) += to - from;
  }
  const double mean_square = pulse_energy / static_cast<double>(pulse_samples) -
                             gap_energy / static_cast<double>(gap_samples);
  return 2.0 * std::max(mean_square, 0.5) / (2048.0 * 2048.0);
}

// The block's noise reading from its words, over the windows the meter
// marked as touched.
double plain_noise(const signal_meter &m, const uint16_t *block) {
  std::vector<double> variances;
  for (size_t w = 0; w < m.window_touched.size(); ++w) {
    if (m.window_touched[w]) continue;
    double s1 = 0, s2 = 0;
    for (size_t k = 0; k < noise_window_samples; ++k) {
      const double v = std::min<double>(block[w * noise_window_stride + k], 4095) - 2048;
      s1 += v;
      s2 += v * v;
    }
    const double n = noise_window_samples;
    variances.push_back((s2 - s1 * s1 / n) / (n - 1));
  }
  if (variances.empty()) return -1.0;
  std::nth_element(variances.begin(), variances.begin() + static_cast<std::ptrdiff_t>(variances.size() / 2),
                   variances.end());
  return 2.0 * variances[variances.size() / 2] / (2048.0 * 2048.0);
}

struct placed_frame {
  render::modes_frame frame;
  uint64_t first_pulse;
};

// A stream of random frames, one every 240*S samples or so, at levels from
// -45 dBFS to top_dbfs (above 0 the words pass 4095 when `top` lets them),
// with pulses of interference as strong between them, noise and a slow DC
// drift.
std::vector<uint16_t> render_stream(unsigned S, size_t samples, long top, double top_dbfs, uint64_t seed,
                                    std::vector<placed_frame> &frames) {
  std::mt19937_64 rng(seed);
  std::vector<float> signal(samples, 0.0f);
  frames.clear();
  auto level = [&] { return render::amplitude_from_dbfs(-45.0 + (top_dbfs + 45.0) * static_cast<double>(rng() % 1000) / 1000.0); };
  for (uint64_t at = 3 + rng() % (4 * S); at + 260 * S < samples; at += 140 * S + rng() % (200 * S)) {
    render::modes_frame f;
    f.length = (rng() & 1) ? 14 : 7;
    for (unsigned i = 0; i < f.length; ++i) f.bytes[i] = static_cast<uint8_t>(rng());
    render::pulse_shape shape;
    shape.amplitude = level();
    shape.rise_samples = shape.fall_samples = static_cast<uint32_t>(rng() % 3);
    shape.carrier_phase = static_cast<double>(rng() % 628) / 100.0;
    render::add_modes(signal, at, f, S, shape);
    frames.push_back({f, at});
    shape.amplitude = level();
    render::add_pulse(signal, at + 250 * S + rng() % (100 * S), S, shape);
  }
  render::add_noise(signal, 8.0f, seed);
  for (size_t i = 0; i < samples; ++i) signal[i] += 30.0f * static_cast<float>(i % 50000) / 50000.0f;
  return render::to_samples(signal, top);
}

// Feeds the stream in blocks of varying size (copied in, or read into the
// meter's space as the command does), asking for each frame once its
// samples are in, with timestamps over the whole delay the search covers.
void expect_plain_readings(unsigned S, long top, double top_dbfs, bool in_place, uint64_t seed) {
  std::vector<placed_frame> frames;
  const std::vector<uint16_t> words = render_stream(S, 400000, top, top_dbfs, seed, frames);
  signal_meter m;
  const size_t max_block = 20000;
  meter_start(m, S, max_block);
  std::mt19937_64 rng(seed ^ 0x5eed);
  size_t next = 0, readings = 0, at = 0;
  while (at < words.size()) {
    const size_t count = std::min<size_t>(words.size() - at, 64 + rng() % (max_block - 64));
    const uint16_t *block = words.data() + at;
    if (in_place) {
      uint16_t *space = meter_block_space(m);
      std::memcpy(space, block, count * sizeof(uint16_t));
      block = space;
    }
    meter_begin_block(m, block, count);
    at += count;
    // The library delivers a frame about 240*S + S samples after its first
    // pulse, in the call that brings its last chip; ask at every delay the
    // search allows, from none to the most.
    while (next < frames.size() && frames[next].first_pulse + (18u + 16u * frames[next].frame.length) * S <= at) {
      const placed_frame &p = frames[next++];
      for (const unsigned delay : {0u, S / 2, S + 1, 3 * S / 2 + 2}) {
        const uint64_t timestamp = p.first_pulse + 240 * S + delay;
        const double expected = plain_power(m, p.frame.bytes.data(), p.frame.length, timestamp);
        const double got = meter_frame_power(m, p.frame.bytes.data(), p.frame.length, timestamp);
        ASSERT_EQ(got, expected) << "S " << S << " top " << top << " frame at " << p.first_pulse << " delay "
                                 << delay;
        readings += expected > 0;
      }
    }
    const double expected_noise = plain_noise(m, block);
    EXPECT_EQ(meter_end_block(m), expected_noise) << "S " << S << " block ending " << at;
  }
  EXPECT_GT(readings, frames.size());  // most frames are read at several delays
}

TEST(SignalMeter, ReadsWhatThePlainSumsGiveAtEveryRate) {
  for (const unsigned S : {6u, 10u, 12u}) {
    expect_plain_readings(S, 4095, 3.0, false, 1 + S);
    expect_plain_readings(S, 4095, 3.0, true, 2 + S);
  }
}

TEST(SignalMeter, ReadsWhatThePlainSumsGiveOnWordsWiderThan12Bits) {
  // Up to 30 dB above full scale: words over the whole 16 bits.
  for (const unsigned S : {6u, 10u, 12u}) expect_plain_readings(S, 65535, 30.0, true, 3 + S);
}

// The meter's space follows the kept samples, and a block read into it is
// taken where it lies: frames that began in the block before still read.
TEST(SignalMeter, BlockSpaceKeepsAFrameWindowOfTheBlockBefore) {
  signal_meter m;
  meter_start(m, 10, 4096);
  uint16_t *space = meter_block_space(m);
  std::fill(space, space + 4096, uint16_t{2048});
  meter_begin_block(m, space, 4096);
  uint16_t *next = meter_block_space(m);
  EXPECT_EQ(next, m.held.data() + m.keep);
  EXPECT_EQ(m.held_start, 4096 - m.keep);
  std::fill(next, next + 100, uint16_t{2100});
  meter_begin_block(m, next, 100);
  EXPECT_EQ(m.block_start, 4096u);
  EXPECT_EQ(m.held[m.keep], 2100);
  EXPECT_EQ(m.held[m.keep - 1], 2048);
}

// Every position of value sets with runs of equals, in order, reversed,
// all alike and shuffled: the value std::nth_element puts there.
TEST(KthSmallest, IsWhatNthElementPlacesAtEveryPosition) {
  std::mt19937_64 rng(7);
  std::vector<std::vector<double>> cases = {{5.0}, {2.0, 1.0}, std::vector<double>(40, 3.0)};
  for (const size_t n : {17u, 33u, 128u, 301u}) {
    std::vector<double> ascending(n), few(n), spread(n);
    for (size_t i = 0; i < n; ++i) {
      ascending[i] = static_cast<double>(i);
      few[i] = static_cast<double>(rng() % 3);
      spread[i] = static_cast<double>(rng() % 100000) / 7.0;
    }
    cases.push_back(ascending);
    cases.push_back(std::vector<double>(ascending.rbegin(), ascending.rend()));
    cases.push_back(few);
    cases.push_back(spread);
  }
  for (const auto &values : cases) {
    for (size_t k = 0; k < values.size(); ++k) {
      std::vector<double> expected = values, got = values;
      std::nth_element(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(k), expected.end());
      ASSERT_EQ(kth_smallest(got.data(), got.size(), k), expected[k]) << values.size() << " values, k " << k;
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(got, expected);  // reordered, nothing lost
    }
  }
}

}  // namespace
}  // namespace trevanix::tool
