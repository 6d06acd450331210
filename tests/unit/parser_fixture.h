// Internal-test helpers: parsers, frames with parity, and magnitude windows
// that slice to a given frame, so the decoder and the table can be driven
// without rendering a signal.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "api/parser.h"
#include "decode/crc24.h"
#include "decode/decode_candidate.h"
#include "decode/shared_tables.h"
#include "track/output_queue.h"
#include "trevanix.h"

namespace trevanix::testing {

struct draining_deleter {
  // Frames queued by a test that drives the stages directly are released
  // first, as the block driver would.
  void operator()(adsb_parser *p) const {
    deliver_queue(p->queue, p->callback, p->user_data);
    adsb_parser_delete(p);
  }
};
using parser_ptr = std::unique_ptr<adsb_parser, draining_deleter>;

struct parser_args {
  uint8_t chip_samples = 12;
  uint32_t timeout_s = 60;
  uint8_t correction_level = 2;
  float threshold = 0.0f;
  uint8_t confirm_level = 0;
  uint8_t accept_weak = 0;
};

inline parser_ptr make_parser(const parser_args &a) {
  return parser_ptr(adsb_parser_create(a.chip_samples, a.timeout_s, a.correction_level,
                                       a.threshold, a.confirm_level, a.accept_weak, nullptr, nullptr));
}

using frame_bytes = std::array<uint8_t, 14>;

// Sets the parity field of the first `length` bytes to remainder ^ overlay.
inline frame_bytes with_parity(frame_bytes f, uint32_t length, uint32_t overlay) {
  build_shared_tables(0);  // frames may be built before any parser exists
  f[length - 3] = f[length - 2] = f[length - 1] = 0;
  const uint32_t p = crc24_syndrome(f.data(), length) ^ overlay;
  f[length - 3] = static_cast<uint8_t>(p >> 16);
  f[length - 2] = static_cast<uint8_t>(p >> 8);
  f[length - 1] = static_cast<uint8_t>(p);
  return f;
}

inline frame_bytes df17(uint32_t address) {
  frame_bytes f{0x8D, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                static_cast<uint8_t>(address), 0x20, 0x2C, 0xC3, 0x71, 0xC3, 0x2C, 0xE0, 0, 0, 0};
  return with_parity(f, 14, 0);
}

inline frame_bytes df11(uint32_t address, uint32_t overlay) {
  frame_bytes f{0x5D, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                static_cast<uint8_t>(address), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return with_parity(f, 7, overlay);
}

// A format whose parity field carries the address (DF 4, 5, 20, 21, ...).
inline frame_bytes address_parity(uint32_t df, uint32_t address) {
  frame_bytes f{static_cast<uint8_t>(df << 3), 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0, 0, 0};
  return with_parity(f, frame_length(f[0]), address);
}

inline frame_bytes flipped(frame_bytes f, std::initializer_list<uint32_t> bits) {
  for (uint32_t b : bits) f[b / 8] = static_cast<uint8_t>(f[b / 8] ^ (0x80u >> (b % 8)));
  return f;
}

// Magnitudes from the first data chip on: each bit's two chips get `high`
// and `low` in the order the bit asks for. 224 chips, so every byte of a
// 112-bit frame can be sliced.
inline std::vector<uint32_t> magnitudes_for(const frame_bytes &f, uint32_t s, uint32_t high,
                                            uint32_t low) {
  std::vector<uint32_t> m(224 * s + 1, low);
  for (uint32_t k = 0; k < 112; ++k) {
    const bool one = (uint32_t{f[k / 8]} >> (7 - k % 8)) & 1u;
    for (uint32_t i = 0; i < s; ++i) {
      m[2 * s * k + i] = one ? high : low;
      m[2 * s * k + s + i] = one ? low : high;
    }
  }
  return m;
}

// Full-scale contrast for the rate: 200 * dc_len * mag_len.
inline uint32_t full_contrast(const adsb_parser &p) { return 200 * p.conditioner.dc_len * p.conditioner.mag_len; }

inline void decode(adsb_parser &p, const frame_bytes &f, uint64_t timestamp, uint32_t contrast = 0) {
  const uint32_t c = contrast ? contrast : full_contrast(p) / 2;
  const auto m = magnitudes_for(f, p.chip_samples, 1000 + c, 1000);
  switch (p.chip_samples) {
    case 6: decode_candidate<6>(decoding(p), m.data(), timestamp); break;
    case 10: decode_candidate<10>(decoding(p), m.data(), timestamp); break;
    default: decode_candidate<12>(decoding(p), m.data(), timestamp); break;
  }
}

struct queued {
  std::vector<uint8_t> data;
  uint32_t address;
  uint32_t level;
  uint64_t timestamp;
};

// What the queue holds now, without delivering it.
inline std::vector<queued> queue_of(const adsb_parser &p) {
  std::vector<queued> out;
  for (const output_node *n = p.queue.head; n != nullptr; n = n->next) {
    out.push_back({std::vector<uint8_t>(n->data, n->data + n->length), n->address, n->level, n->timestamp});
  }
  return out;
}

inline std::vector<uint8_t> bytes_of(const frame_bytes &f) {
  return std::vector<uint8_t>(f.begin(), f.begin() + frame_length(f[0]));
}

}  // namespace trevanix::testing
