// The scene's random source: a small generator with fixed, documented
// arithmetic, so that one seed gives the same scene on every platform and
// standard library (std:: distributions are implementation-defined).
#pragma once

#include <cmath>
#include <cstdint>

namespace trevanix::synth {

// xoshiro256** seeded through splitmix64.
class random_source {
 public:
  explicit random_source(uint64_t seed) {
    for (uint64_t &word : state_) word = splitmix(seed);
  }

  uint64_t next() {
    const uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  // Uniform in [0, 1), 53 bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double uniform(double low, double high) { return low + (high - low) * uniform(); }
  // Uniform in 0 .. n - 1 (n > 0); the tiny modulo bias does not matter here.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  // Exponential with the given mean: gaps of a Poisson process.
  double exponential(double mean) { return -mean * std::log1p(-uniform()); }

  // A new independent source derived from this one.
  random_source split() { return random_source(next()); }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static uint64_t splitmix(uint64_t &x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  uint64_t state_[4];
};

}  // namespace trevanix::synth
