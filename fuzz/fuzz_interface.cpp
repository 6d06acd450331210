// The C interface driven by the fuzz input, as a hostile host would drive
// it: any creation arguments (rates without a detector, every correction
// and confirm level, thresholds that are NaN or infinite, chip_samples 0),
// then a program of calls on up to four parsers at once: blocks of any size
// with any 16-bit words, rendered replies, long quiet blocks, advances to
// the edges of the 64-bit counter, reads, empty blocks and NULL parsers.
//
// Checked on every call: each delivered frame is well formed and justified
// by its parity; its timestamp lies among the positions that call examined
// (so timestamps strictly increase within a parser unless an advance
// wrapped the counter); the counter equals the samples processed at
// detecting rates plus the advances, inside the callback too; the tracked
// count never exceeds the table; rates without a detector deliver nothing.
#include <algorithm>
#include <array>
#include <limits>

#include "harness.h"

namespace trevanix::fuzz {
namespace {

constexpr uint32_t max_block = 1u << 15;
constexpr uint64_t max_samples_per_input = 1u << 16;
constexpr uint32_t max_parsers = 4;

struct creation {
  uint8_t chip_samples;
  uint32_t timeout_s;
  uint8_t correction_level;
  float threshold;
  uint8_t confirm_level;
  uint8_t accept_weak;
  uint8_t flags;  // 1: NULL callback; 2: the callback advances; 4: it reads
};

float pick_threshold(reader &in) {
  const uint8_t sel = in.u8();
  static const float table[] = {0.0f, 0.5f, 3.0f, -4.0f, 1e9f, -1e9f, 0.1f, 0.333f, 997.0f,
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(), 4.3e9f, -4.3e9f,
                                std::numeric_limits<float>::denorm_min(), 1e38f};
  constexpr uint8_t n = sizeof table / sizeof table[0];
  return sel < n ? table[sel] : in.f32();
}

creation read_creation(reader &in) {
  creation c{};
  const uint8_t rate = in.u8();
  c.chip_samples = (rate & 0x80) ? in.u8() : detecting_rate(rate);
  const uint8_t timeout = in.u8();
  c.timeout_s = (timeout & 1) ? in.u32() : timeout >> 1;
  c.correction_level = in.u8();
  c.threshold = pick_threshold(in);
  c.confirm_level = in.u8();
  c.accept_weak = in.u8();
  c.flags = in.u8();
  return c;
}

struct parser_state {
  adsb_parser *parser = nullptr;
  creation args{};
  bool detecting = false;
  uint64_t counter = 0;        // what adsb_parser_get_timestamp must give
  uint64_t block_start = 0;    // counter before the block being delivered
  uint32_t block_count = 0;
  bool delivered_in_call = false;
  uint64_t last_in_call = 0;
  uint32_t callback_advance = 0;
};

void TREVANIX_CALL on_frame(const uint8_t *data, uint8_t length, uint32_t address, uint16_t level,
                            uint64_t timestamp, void *user_data) {
  auto &st = *static_cast<parser_state *>(user_data);
  FUZZ_CHECK(st.detecting);
  check_delivered_frame(data, length, address, level);
  ++stats.frames;
  // Positions examined in this call are stamped block_start .. block_start
  // + count - 1, in order.
  FUZZ_CHECK(timestamp - st.block_start < st.block_count);
  if (st.delivered_in_call) FUZZ_CHECK(timestamp > st.last_in_call);
  st.delivered_in_call = true;
  st.last_in_call = timestamp;
  if (st.args.flags & 4) {
    FUZZ_CHECK(adsb_parser_get_timestamp(st.parser) == st.counter);
    FUZZ_CHECK(adsb_parser_get_tracked_count(st.parser) <= 3072);
  }
  if (st.args.flags & 2) {
    adsb_parser_advance(st.parser, st.callback_advance);
    st.counter += st.callback_advance;
  }
}

void create(parser_state &st, const creation &c) {
  adsb_parser_delete(st.parser);
  st = parser_state{};
  st.args = c;
  st.callback_advance = c.flags >> 3;
  st.parser = adsb_parser_create(c.chip_samples, c.timeout_s, c.correction_level, c.threshold,
                                 c.confirm_level, c.accept_weak, (c.flags & 1) ? nullptr : on_frame,
                                 &st);
  // Only chip_samples 0 is refused (memory does not run out here).
  FUZZ_CHECK((st.parser == nullptr) == (c.chip_samples == 0));
  st.detecting = c.chip_samples == 6 || c.chip_samples == 10 || c.chip_samples == 12;
}

void check_reads(const parser_state &st) {
  FUZZ_CHECK(adsb_parser_get_timestamp(st.parser) == (st.parser ? st.counter : 0));
  const uint32_t tracked = adsb_parser_get_tracked_count(st.parser);
  FUZZ_CHECK(tracked <= 3072);
  if (!st.detecting) FUZZ_CHECK(tracked == 0);
}

void process(parser_state &st, const uint16_t *samples, uint32_t count) {
  st.block_start = st.counter;
  st.block_count = count;
  st.delivered_in_call = false;
  if (st.detecting) st.counter += count;
  adsb_parser_process(st.parser, samples, count);
  check_reads(st);
}

// Words spelled out by the input (mode bit 2), or from a generator seeded
// by the input, so a long block costs a few input bytes.
std::vector<uint16_t> raw_block(reader &in, uint32_t count) {
  std::vector<uint16_t> words(count);
  const uint8_t mode = in.u8();
  uint32_t i = 0;
  if (mode & 4) {
    for (; i < count && in.left() >= 2; ++i) words[i] = in.u16();
  }
  splitmix rng{mode * 0x100000001ull + count};
  for (; i < count; ++i) {
    const uint64_t r = rng.next();
    // Mode picks quiet noise around mid-scale, 12-bit noise or any word.
    switch (mode & 3) {
      case 0: words[i] = static_cast<uint16_t>(2048 + static_cast<int>(r % 41) - 20); break;
      case 1: words[i] = static_cast<uint16_t>(r & 0xFFF); break;
      case 2: words[i] = static_cast<uint16_t>(r); break;
      default: words[i] = static_cast<uint16_t>((r & 1) ? 0xFFFF : 0); break;
    }
  }
  return words;
}

// A reply (one of the accepted kinds, or 14 bytes from the input with or
// without a correct parity field and with a few bits flipped) rendered at
// the parser's rate, noise and amplitude from the input; the words may
// then be stretched past 4095.
std::vector<uint16_t> rendered_block(reader &in, uint32_t s, uint64_t budget) {
  const auto kinds = seed_frames();
  const uint8_t sel = in.u8();
  render::modes_frame frame;
  if (sel < kinds.size()) {
    frame = kinds[sel].second;
  } else {
    for (auto &b : frame.bytes) b = in.u8();
    frame.length = render::frame_length_for(frame.downlink_format());
    if (sel & 1) render::set_parity(frame, (sel & 2) ? in.u32() & 0xFFFFFF : 0);
  }
  const uint8_t flips = in.u8() & 3;
  for (uint8_t k = 0; k < flips; ++k) render::flip_bit(frame, in.u8() % frame.bit_count());
  const float amplitude = 20.0f + static_cast<float>(in.u8()) * 8.0f;
  const float noise = static_cast<float>(in.u8() & 0x3F);
  // Rates without a detector get pulses of the widest detecting rate.
  const uint32_t r = (s == 0 || s > 12) ? 12 : s;
  const uint32_t first_pulse = in.u16() % (4 * 240 * r + 1);
  const uint32_t tail = in.u16() % (2 * 240 * r + 1);
  const uint8_t stretch = in.u8() & 7;
  const std::size_t length = std::size_t{first_pulse} + 240 * r + tail;
  if (length > budget) return {};
  auto words = rendered_samples({{frame, first_pulse}}, r, length, amplitude, noise, sel);
  if (stretch != 0) {
    for (auto &w : words) {
      const int64_t v = (static_cast<int64_t>(w) - 2048) * (1 << stretch) + 2048;
      w = static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
    }
  }
  return words;
}

uint64_t pick_advance(reader &in) {
  const uint8_t sel = in.u8();
  switch (sel & 3) {
    case 0: return sel >> 2;
    case 1: return (uint64_t{1} << 32) - (sel >> 2);
    case 2: return 0 - static_cast<uint64_t>(sel >> 2);  // near 2^64: wraps
    default: return in.u64();
  }
}

}  // namespace
}  // namespace trevanix::fuzz

using namespace trevanix::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  reader in(data, size);
  const uint32_t n = 1 + in.u8() % max_parsers;
  std::array<parser_state, max_parsers> parsers{};
  for (uint32_t i = 0; i < n; ++i) create(parsers[i], read_creation(in));

  uint64_t budget = max_samples_per_input;
  while (!in.empty()) {
    const uint8_t op = in.u8();
    parser_state &st = parsers[(op & 3) % n];
    const uint32_t s = st.parser ? st.args.chip_samples : 0;
    switch ((op >> 2) % 8) {
      case 0: {  // a block of input words, any size from 0 up
        uint32_t count = in.u16();
        if (op & 0x80) count *= 2;
        count = std::min<uint32_t>({count, max_block, static_cast<uint32_t>(budget)});
        const auto words = raw_block(in, count);
        budget -= count;
        process(st, words.data(), count);
        break;
      }
      case 1: {  // a rendered reply
        const auto words = rendered_block(in, s, budget);
        budget -= words.size();
        process(st, words.data(), static_cast<uint32_t>(words.size()));
        break;
      }
      case 2: {  // a long block of one value (mid-scale or any word)
        const uint16_t value = (op & 0x80) ? in.u16() : 2048;
        const uint32_t count = std::min<uint32_t>(in.u16() * 8u, static_cast<uint32_t>(budget));
        const std::vector<uint16_t> words(count, value);
        budget -= count;
        process(st, words.data(), count);
        break;
      }
      case 3: {
        const uint64_t k = pick_advance(in);
        adsb_parser_advance(st.parser, k);
        if (st.parser) st.counter += k;
        check_reads(st);
        break;
      }
      case 4: check_reads(st); break;
      case 5: {  // calls that must change nothing
        adsb_parser_process(st.parser, nullptr, 0);
        adsb_parser_process(nullptr, nullptr, 0);
        adsb_parser_advance(nullptr, in.u64());
        FUZZ_CHECK(adsb_parser_get_timestamp(nullptr) == 0);
        FUZZ_CHECK(adsb_parser_get_tracked_count(nullptr) == 0);
        adsb_parser_delete(nullptr);
        check_reads(st);
        break;
      }
      case 6: create(st, read_creation(in)); break;
      default: {  // one block to every parser, each in its own way
        uint32_t count = std::min<uint32_t>(in.u16() % 8192, static_cast<uint32_t>(budget / n));
        const auto words = raw_block(in, count);
        budget -= uint64_t{count} * n;
        for (uint32_t i = 0; i < n; ++i) process(parsers[i], words.data(), count);
        break;
      }
    }
  }
  for (uint32_t i = 0; i < n; ++i) adsb_parser_delete(parsers[i].parser);
  return 0;
}

// Seeds: each accepted kind of reply rendered at each rate as literal input
// words, one parser per seed with a detector, plus a program that touches
// every kind of call.
fuzz_seed_list trevanix_fuzz_seeds() {
  fuzz_seed_list seeds;
  for (uint8_t rate_sel = 0; rate_sel < 3; ++rate_sel) {
    const uint32_t s = detecting_rate(rate_sel);
    for (const auto &[name, frame] : seed_frames()) {
      writer w;
      w.u8(0);               // one parser
      w.u8(rate_sel);        // rate
      w.u8(120);             // timeout 60 s
      w.u8(1);               // correction level
      w.u8(2);               // threshold 3.0
      w.u8(0);               // confirm level
      w.u8(1);               // accept weak
      w.u8(4);               // callback reads
      const auto words = seed_stream(frame, s);
      w.u8(0x80 | (0 << 2));  // raw block, doubled count
      w.u16(static_cast<uint32_t>(words.size() / 2));
      w.u8(4);               // literal words
      for (uint16_t x : words) w.u16(x);
      seeds.emplace_back("raw_" + name + "_s" + std::to_string(s), std::move(w.out));
    }
  }
  // Every call kind on three parsers: a detecting one, one without a
  // detector, one with NaN threshold and a NULL callback.
  writer w;
  w.u8(2);
  w.u8(0), w.u8(120), w.u8(2), w.u8(2), w.u8(0), w.u8(0), w.u8(6);
  w.u8(0x80), w.u8(8), w.u8(120), w.u8(0), w.u8(3), w.u8(1), w.u8(0), w.u8(0);
  w.u8(1), w.u8(120), w.u8(1), w.u8(11), w.u8(4), w.u8(1), w.u8(1);
  for (uint8_t p = 0; p < 3; ++p) {
    w.u8(p | (1 << 2)), w.u8(0), w.u8(0), w.u8(150), w.u8(4), w.u16(500), w.u16(100), w.u8(0);
    w.u8(p | (0 << 2)), w.u16(5000), w.u8(1);
    w.u8(p | (3 << 2)), w.u8(1);
    w.u8(p | (1 << 2)), w.u8(2), w.u8(0), w.u8(200), w.u8(0), w.u16(33), w.u16(7), w.u8(2);
    w.u8(p | (2 << 2)), w.u16(2000);
    w.u8(p | (0 << 2)), w.u16(1), w.u8(0);
    w.u8(p | (3 << 2)), w.u8(2 | (5 << 2));
    w.u8(p | (1 << 2)), w.u8(4), w.u8(0), w.u8(90), w.u8(3), w.u16(0), w.u16(0), w.u8(0);
    w.u8(p | (4 << 2));
    w.u8(p | (5 << 2)), w.u64(7);
  }
  w.u8(7 << 2), w.u16(3000), w.u8(2);
  seeds.emplace_back("program", std::move(w.out));
  return seeds;
}
