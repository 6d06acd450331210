// One stream, built from the fuzz input (input words, generated noise and
// rendered replies), fed to two parsers of the same configuration in two
// different splits into blocks (sizes from the input: 0, 1, short, long,
// larger than the first), then compared on what every split must share.
//
// What is compared, and why only that: both splits examine the same
// candidate positions with the same timestamps in the same order, but the
// repeat merge of the queue works per call, and ageing per call. So:
//   - the counters agree after every stream;
//   - with confirm_level 0 no frame is scored (every claimed address is
//     confirmed at once), and with a 60 s timeout nothing can expire in a
//     stream this short, so the table evolves identically in both splits
//     as long as nothing is evicted. Eviction picks the oldest slot, and
//     ages are per call, so it can differ; with fewer than 12 tracked
//     addresses at the end no bucket was ever full and nothing was evicted.
//     Then the tracked counts agree, and
//   - every delivery lying more than one frame window (240 * S samples)
//     away from every call boundary of either split is identical in both
//     (bytes, address, level, timestamp), in the same order: no repeat run
//     that produced it was cut by a call.
#include <algorithm>

#include "harness.h"

namespace trevanix::fuzz {
namespace {

constexpr std::size_t max_stream = 1u << 16;

using test::delivery;

void TREVANIX_CALL on_frame(const uint8_t *data, uint8_t length, uint32_t address, uint16_t level,
                            uint64_t timestamp, void *user_data) {
  check_delivered_frame(data, length, address, level);
  ++stats.frames;
  test::record_delivery(data, length, address, level, timestamp, user_data);
}

void append_stream(reader &in, uint32_t s, std::vector<uint16_t> &stream) {
  const uint8_t kind = in.u8();
  switch (kind % 4) {
    case 0: {  // words spelled out by the input
      const uint32_t n = in.u8() + 1u;
      for (uint32_t i = 0; i < n && stream.size() < max_stream; ++i) stream.push_back(in.u16());
      break;
    }
    case 1: {  // generated noise, 12-bit or any word
      const uint32_t n = in.u16();
      splitmix rng{kind + uint64_t{n} * 77};
      for (uint32_t i = 0; i < n && stream.size() < max_stream; ++i) {
        const uint64_t r = rng.next();
        stream.push_back(static_cast<uint16_t>((kind & 0x10) ? r : 2048 + (r % 61) - 30));
      }
      break;
    }
    default: {  // a rendered reply after a gap
      const auto kinds = seed_frames();
      const uint8_t sel = in.u8();
      render::modes_frame frame;
      if (sel < kinds.size()) {
        frame = kinds[sel].second;
      } else {
        for (auto &b : frame.bytes) b = in.u8();
        frame.length = render::frame_length_for(frame.downlink_format());
        render::set_parity(frame, (sel & 1) ? kinds[0].second.address_field() : 0);
      }
      const uint8_t flip = in.u8();
      if (flip & 0x80) render::flip_bit(frame, flip % frame.bit_count());
      const uint32_t gap = in.u16() % (480 * s);
      const float amplitude = 40.0f + static_cast<float>(in.u8()) * 6.0f;
      const float noise = static_cast<float>(in.u8() & 0x1F);
      const auto words =
          rendered_samples({{frame, gap}}, s, gap + 240 * s, amplitude, noise, stream.size());
      for (uint16_t w : words) {
        if (stream.size() >= max_stream) break;
        stream.push_back(w);
      }
      break;
    }
  }
}

std::vector<uint32_t> read_sizes(reader &in, uint32_t s) {
  std::vector<uint32_t> sizes(1 + in.u8() % 8);
  for (auto &size : sizes) {
    const uint16_t v = in.u16();
    switch (v & 3) {
      case 0: size = (v >> 2) % 8; break;                // 0 .. 7
      case 1: size = (v >> 2) % (240 * s); break;        // shorter than a window
      case 2: size = 240 * s + (v >> 2) % (240 * s); break;
      default: size = (v >> 2) * 4u; break;              // up to 64 K
    }
  }
  return sizes;
}

struct run {
  std::vector<delivery> deliveries;
  std::vector<uint64_t> boundaries;  // the counter after each call
  uint64_t counter = 0;
  uint32_t tracked = 0;
};

run process_split(uint8_t s, uint8_t correction, float threshold, uint8_t weak,
                  const std::vector<uint16_t> &stream, const std::vector<uint32_t> &sizes) {
  run r;
  adsb_parser *p = adsb_parser_create(s, 60, correction, threshold, 0, weak, on_frame, &r.deliveries);
  FUZZ_CHECK(p != nullptr);
  std::size_t done = 0;
  // Cycle through the sizes; once a whole cycle has moved nothing, take
  // the rest in one block. After 256 calls small blocks grow to 4096
  // samples, so an input costs at most a few hundred calls (each call
  // ages the whole table).
  for (std::size_t k = 0, idle = 0; done < stream.size(); ++k) {
    uint32_t n = sizes[k % sizes.size()];
    if (idle == sizes.size()) n = static_cast<uint32_t>(stream.size() - done);
    if (k >= 256) n = std::max(n, 4096u);
    n = static_cast<uint32_t>(std::min<std::size_t>(n, stream.size() - done));
    idle = n == 0 ? idle + 1 : 0;
    adsb_parser_process(p, stream.data() + done, n);
    done += n;
    FUZZ_CHECK(adsb_parser_get_timestamp(p) == done);
    r.boundaries.push_back(done);
  }
  r.counter = adsb_parser_get_timestamp(p);
  r.tracked = adsb_parser_get_tracked_count(p);
  adsb_parser_delete(p);
  return r;
}

std::vector<delivery> away_from(const std::vector<delivery> &all, const std::vector<uint64_t> &bounds,
                                uint64_t margin) {
  std::vector<delivery> kept;
  for (const auto &d : all) {
    // bounds is sorted: the nearest boundaries are around lower_bound.
    const auto it = std::lower_bound(bounds.begin(), bounds.end(), d.timestamp);
    const bool clear_after = it == bounds.end() || *it - d.timestamp > margin;
    const bool clear_before = it == bounds.begin() || d.timestamp - *(it - 1) > margin;
    if (clear_after && clear_before) kept.push_back(d);
  }
  return kept;
}

}  // namespace
}  // namespace trevanix::fuzz

using namespace trevanix::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  reader in(data, size);
  const uint8_t s = detecting_rate(in.u8());
  const uint8_t correction = in.u8() % 4;
  const uint8_t weak = in.u8() & 1;
  static const float thresholds[] = {3.0f, 0.0f, 7.0f, -4.0f, 1000.0f};
  const float threshold = thresholds[in.u8() % 5];
  const auto sizes_a = read_sizes(in, s);
  const auto sizes_b = read_sizes(in, s);

  std::vector<uint16_t> stream;
  while (!in.empty() && stream.size() < max_stream) append_stream(in, s, stream);
  // The flush a host gives at the end, so the tail is examined.
  stream.insert(stream.end(), 240 * s, 2048);

  const run a = process_split(s, correction, threshold, weak, stream, sizes_a);
  const run b = process_split(s, correction, threshold, weak, stream, sizes_b);
  FUZZ_CHECK(a.counter == stream.size() && b.counter == stream.size());
  if (a.tracked >= 12 || b.tracked >= 12) return 0;
  FUZZ_CHECK(a.tracked == b.tracked);

  std::vector<uint64_t> bounds = a.boundaries;
  bounds.insert(bounds.end(), b.boundaries.begin(), b.boundaries.end());
  bounds.push_back(0);
  std::sort(bounds.begin(), bounds.end());
  const uint64_t margin = 240u * s;
  FUZZ_CHECK(away_from(a.deliveries, bounds, margin) == away_from(b.deliveries, bounds, margin));
  return 0;
}

// Seeds: at each rate, replies of every accepted kind in one stream, split
// into tiny, short and long blocks against one block.
fuzz_seed_list trevanix_fuzz_seeds() {
  fuzz_seed_list seeds;
  for (uint8_t rate = 0; rate < 3; ++rate) {
    const uint32_t s = detecting_rate(rate);
    for (uint8_t split = 0; split < 2; ++split) {
      writer w;
      w.u8(rate), w.u8(2), w.u8(1), w.u8(0);
      if (split == 0) {
        // 3, 1, 240 S - 1 and 1000 samples, against one block of 64 K.
        w.u8(3), w.u16(3u << 2), w.u16(1u << 2), w.u16(((240 * s - 1) << 2) | 1), w.u16((250u << 2) | 3);
        w.u8(0), w.u16(0xFFFF);
      } else {
        // A window and a half, against 5 and a window less one.
        w.u8(0), w.u16(((120 * s) << 2) | 2);
        w.u8(1), w.u16(5u << 2), w.u16(((240 * s - 1) << 2) | 1);
      }
      const auto kinds = seed_frames();
      for (uint8_t k = 0; k < kinds.size(); ++k) {
        w.u8(2), w.u8(k), w.u8(0), w.u16(100 * s + 37u * k), w.u8(80), w.u8(6);
        w.u8(1), w.u16(200);  // some quiet noise between
      }
      seeds.emplace_back("s" + std::to_string(s) + (split == 0 ? "_tiny_blocks" : "_windows"),
                         std::move(w.out));
    }
  }
  return seeds;
}
