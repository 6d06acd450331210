// Shared pieces of the fuzz targets: reading structured values from the
// fuzz input (and writing them, for the seed generators), a check that
// aborts so both the fuzzer and the replay driver see a failure, the
// properties every delivered frame must have, and rendering of replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "decode/crc24.h"
#include "recording.h"
#include "trevanix.h"
#include "trevanix_render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size);

namespace trevanix::fuzz {

// A failed property: print where and abort (libFuzzer turns that into a
// crash report with the input saved; the replay test fails).
[[noreturn]] inline void fail(const char *what, const char *file, int line) {
  std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
  std::abort();
}
#define FUZZ_CHECK(cond)                                                 \
  do {                                                                   \
    if (!(cond)) ::trevanix::fuzz::fail(#cond, __FILE__, __LINE__);      \
  } while (0)

// Consumes the input from the front. Once it runs out every read gives 0,
// so any input, however short, is a complete program.
class reader {
 public:
  reader(const uint8_t *data, std::size_t size) : data_(data), left_(size) {}
  bool empty() const { return left_ == 0; }
  std::size_t left() const { return left_; }

  uint8_t u8() {
    if (left_ == 0) return 0;
    --left_;
    return *data_++;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }
  uint64_t u64() { return static_cast<uint64_t>(u32()) | static_cast<uint64_t>(u32()) << 32; }
  float f32() {
    const uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  bool flag() { return (u8() & 1) != 0; }
  // Up to n bytes, as many as remain.
  const uint8_t *bytes(std::size_t n, std::size_t &got) {
    got = n < left_ ? n : left_;
    const uint8_t *p = data_;
    data_ += got;
    left_ -= got;
    return p;
  }

 private:
  const uint8_t *data_;
  std::size_t left_;
};

// The mirror image of `reader`, for writing seeds.
class writer {
 public:
  void u8(uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    u8(v & 0xFF);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void f32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    u32(bits);
  }
  void bytes(const uint8_t *p, std::size_t n) { out.insert(out.end(), p, p + n); }
  std::vector<uint8_t> out;
};

// Small deterministic generator for filling what the input does not spell
// out (long blocks from short inputs).
struct splitmix {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

// Frames the targets saw delivered, printed at exit when the environment
// sets TREVANIX_FUZZ_STATS (to see whether seeds reach delivery).
struct delivery_stats {
  uint64_t frames = 0;
  ~delivery_stats() {
    if (std::getenv("TREVANIX_FUZZ_STATS")) std::fprintf(stderr, "delivered frames: %llu\n",
                                                         static_cast<unsigned long long>(frames));
  }
};
inline delivery_stats stats;

// Calls piece(offset, n) for consecutive pieces covering [0, total), their
// sizes taken from `sizes` in turn (the last piece cut short).
template <typename Piece>
void in_pieces(std::size_t total, const std::vector<uint32_t> &sizes, Piece &&piece) {
  for (std::size_t done = 0, k = 0; done < total; ++k) {
    const std::size_t want = sizes[k % sizes.size()];
    const auto n = static_cast<uint32_t>(want < total - done ? want : total - done);
    piece(done, n);
    done += n;
  }
}

// The rates with a detector, picked by a byte.
inline uint8_t detecting_rate(uint8_t b) {
  static constexpr uint8_t rates[3] = {6, 10, 12};
  return rates[b % 3];
}

// What every delivered frame must satisfy, whatever the input: a length of
// 7 or 14 bytes as its format announces, a level of at least 1, a 24-bit
// nonzero address, and parity that justifies the delivery (clean for the
// announcing formats, an interrogator code below 80 for DF 11, the address
// itself for the formats whose parity carries it). No other format is ever
// delivered.
inline void check_delivered_frame(const uint8_t *data, uint8_t length, uint32_t address,
                                  uint16_t level) {
  FUZZ_CHECK(length == 7 || length == 14);
  FUZZ_CHECK(length == frame_length(data[0]));
  FUZZ_CHECK(level >= 1);
  FUZZ_CHECK(address != 0 && address < (1u << 24));
  const uint32_t df = data[0] >> 3;
  const uint32_t residual = crc24_syndrome(data, length);
  const uint32_t announced =
      static_cast<uint32_t>(data[1]) << 16 | static_cast<uint32_t>(data[2]) << 8 | data[3];
  if (df == 17 || df == 18 || df == 19) {
    FUZZ_CHECK(residual == 0 && address == announced);
  } else if (df == 11) {
    FUZZ_CHECK(residual < 80 && address == announced);
  } else if (df == 0 || df == 4 || df == 5 || df == 16 || df == 20 || df == 21 || df >= 24) {
    FUZZ_CHECK(residual == address);
  } else {
    ::trevanix::fuzz::fail("format that is never delivered", __FILE__, __LINE__);
  }
}

// One reply per kind the library accepts, for seeds: DF 17 (and 18),
// DF 11 clean and with an interrogator code, and the address/parity
// formats.
inline std::vector<std::pair<std::string, render::modes_frame>> seed_frames() {
  const uint32_t a = 0x4CA2D7;
  return {
      {"df17", render::extended_squitter(a, 0x58B9838D5E0B2Aull)},
      {"df18", render::extended_squitter(0x3C6589, 0x99109B9A080430ull, 2, 18)},
      {"df11", render::all_call_reply(a)},
      {"df11_ic", render::all_call_reply(a, 5, 23)},
      {"df4", render::address_parity_frame(4, a, 0x0123456)},
      {"df5", render::address_parity_frame(5, a, 0x0456789)},
      {"df20", render::address_parity_frame(20, a, 0x0ABCDEF, 0x20123456789ABCull)},
      {"df21", render::address_parity_frame(21, a, 0x0111111, 0x10000000000000ull)},
  };
}

// Receiver samples of replies (frame, stream index of the first pulse) in
// a stream of `length` samples: pulses of a carrier at a quarter of the
// sample rate (phase 0: +a, 0, -a, 0), amplitude `amplitude` in converter
// units, plus uniform-ish noise of about `noise` units, clamped to 12 bits.
// Cheap on purpose (no transcendental functions): it runs for every
// rendered reply of every fuzz input.
inline std::vector<uint16_t> rendered_samples(
    const std::vector<std::pair<render::modes_frame, uint64_t>> &replies, uint32_t s,
    std::size_t length, float amplitude, float noise, uint64_t seed) {
  std::vector<int32_t> on(length, 0);
  auto pulse = [&](uint64_t first, uint64_t width) {
    for (uint64_t i = first; i < first + width && i < length; ++i) on[static_cast<std::size_t>(i)] = 1;
  };
  for (const auto &[frame, first] : replies) {
    for (uint32_t chip : {0u, 2u, 7u, 9u}) pulse(first + uint64_t{chip} * s, s);
    for (uint32_t k = 0; k < frame.bit_count(); ++k) {
      const bool one = (frame.bytes[k / 8] >> (7 - k % 8)) & 1u;
      pulse(first + (16 + 2 * uint64_t{k} + (one ? 0 : 1)) * s, s);
    }
  }
  static constexpr int32_t carrier[4] = {1, 0, -1, 0};
  const auto a = static_cast<int32_t>(amplitude);
  const auto n = static_cast<uint32_t>(noise);
  splitmix rng{seed};
  std::vector<uint16_t> out(length);
  for (std::size_t i = 0; i < length; ++i) {
    int32_t v = 2048 + on[i] * a * carrier[i % 4];
    if (n != 0) {
      const uint64_t r = rng.next();
      const auto spread = static_cast<int32_t>(r & 0xFF) - static_cast<int32_t>((r >> 8) & 0xFF);
      v += (spread * static_cast<int32_t>(n)) / 256;
    }
    out[i] = static_cast<uint16_t>(v < 0 ? 0 : v > 4095 ? 4095 : v);
  }
  return out;
}

inline std::vector<uint16_t> rendered_samples(const render::modes_frame &frame, uint32_t s,
                                              uint64_t first_pulse, std::size_t length,
                                              float amplitude, float noise_rms, uint64_t seed) {
  return rendered_samples({{frame, first_pulse}}, s, length, amplitude, noise_rms, seed);
}

// A seed stream at rate s: a DF 17 from the seed address (so that formats
// whose parity carries the address are delivered too), then `frame`, then
// quiet for the tail to be examined.
inline std::vector<uint16_t> seed_stream(const render::modes_frame &frame, uint32_t s) {
  const auto confirm = render::extended_squitter(0x4CA2D7, 0x58B9838D5E0B2Aull);
  return rendered_samples({{confirm, 60 * s}, {frame, 320 * s}}, s, 800 * s, 600.0f, 8.0f, 1);
}

}  // namespace trevanix::fuzz

// Seed inputs a target can write for its corpus: (file name, bytes). A
// target that has none leaves this undefined; the replay driver then only
// replays.
using fuzz_seed_list = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
fuzz_seed_list trevanix_fuzz_seeds() __attribute__((weak));
