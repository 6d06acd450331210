// The vector paths against the plain one through the whole pipeline on
// arbitrary input: the same deliveries and counters for any words in any
// split. The conditioning filter and the scan alone, which are cheaper to
// explore, have their own targets (fuzz_fast_conditioning, fuzz_fast_scan).
//
// Input: rate selector, threshold, how far to stretch the words, up to 16
// block sizes, then the sample words (little-endian, any value).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/vector_path.h"
#include "harness.h"
#include "recording.h"
#include "trevanix.h"

namespace {

using namespace trevanix;

[[noreturn]] void mismatch(const char *what) {
  std::fprintf(stderr, "fast and plain paths differ: %s\n", what);
  std::abort();
}

using test::delivery;
using test::parser_ptr;

struct byte_reader {
  const uint8_t *data;
  std::size_t left;
  uint8_t u8() {
    if (left == 0) return 0;
    --left;
    return *data++;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
};

struct run_result {
  std::vector<delivery> deliveries;
  std::vector<uint32_t> tracked;
  uint64_t timestamp = 0;
};

run_result run(vector_path path, uint8_t s, float threshold, const std::vector<uint16_t> &in,
               const std::vector<uint32_t> &sizes) {
  force_vector_path(path);
  run_result r;
  parser_ptr p(adsb_parser_create(s, 60, 2, threshold, 0, 1, test::record_delivery, &r.deliveries));
  trevanix::fuzz::in_pieces(in.size(), sizes, [&](std::size_t done, uint32_t n) {
    adsb_parser_process(p.get(), in.data() + done, n);
    r.tracked.push_back(adsb_parser_get_tracked_count(p.get()));
  });
  r.timestamp = adsb_parser_get_timestamp(p.get());
  release_vector_path();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (best_vector_path() == vector_path::plain) return 0;
  byte_reader in{data, size};
  static const uint8_t rates[3] = {6, 10, 12};
  const uint8_t s = rates[in.u8() % 3];
  const float threshold = static_cast<float>(in.u8()) / 16.0f;
  // The words are repeated to fill at least a frame window or two, so that
  // short inputs still reach the detector's block scan.
  const std::size_t windows = 1 + in.u8() % 2;
  std::vector<uint32_t> sizes(1 + in.u8() % 16);
  for (uint32_t &n : sizes) n = 1 + in.u16() % 20000;
  std::vector<uint16_t> words;
  while (in.left >= 2) words.push_back(in.u16());
  if (words.empty()) words.push_back(2048);
  const std::size_t length = std::max(words.size(), windows * 240u * s);
  std::vector<uint16_t> samples(length);
  for (std::size_t i = 0; i < length; ++i) {
    // Each repetition shifted a little, so the stream is not periodic.
    samples[i] = static_cast<uint16_t>(words[i % words.size()] + (i / words.size()) * 7);
  }

  const run_result plain = run(vector_path::plain, s, threshold, samples, sizes);
  const run_result fast = run(best_vector_path(), s, threshold, samples, sizes);
  if (plain.deliveries.size() != fast.deliveries.size()) mismatch("number of deliveries");
  for (std::size_t i = 0; i < plain.deliveries.size(); ++i) {
    if (plain.deliveries[i] != fast.deliveries[i]) mismatch("a delivery");
  }
  if (plain.tracked != fast.tracked || plain.timestamp != fast.timestamp) mismatch("counters");
  return 0;
}

// Seeds: at each rate, a crowded stretch: an address confirmed by two
// squitters, then replies of every kind overlapping one another and a
// second aircraft's squitters, strong and weak. Groups of neighbouring
// candidates then slice repeated bytes, fail, and earn verdicts after a
// hand-over in the same group.
fuzz_seed_list trevanix_fuzz_seeds() {
  using namespace trevanix::fuzz;
  fuzz_seed_list seeds;
  const auto confirm = render::extended_squitter(0x4CA2D7, 0x58B9838D5E0B2Aull);
  const auto other = render::extended_squitter(0x3C6589, 0x99109B9A080430ull);
  for (uint8_t rate = 0; rate < 3; ++rate) {
    const uint32_t s = detecting_rate(rate);
    for (const float amplitude : {600.0f, 90.0f}) {
      std::vector<std::pair<render::modes_frame, uint64_t>> replies = {{confirm, 60 * s}, {confirm, 330 * s}};
      // Each reply twice, the copy a few samples late (a reflection), and
      // every third one overlapped by the other aircraft.
      uint64_t at = 600 * s;
      uint32_t n = 0;
      for (const auto &[name, frame] : seed_frames()) {
        replies.emplace_back(frame, at);
        replies.emplace_back(frame, at + 300 * s + 2);
        if (n++ % 3 == 0) replies.emplace_back(other, at + 100 * s + 3);
        at += 600 * s;
      }
      const auto length = static_cast<std::size_t>(at + 400 * s);
      const auto samples = rendered_samples(replies, s, length, amplitude, 8.0f, 7);
      writer w;
      w.u8(rate), w.u8(112), w.u8(0), w.u8(2);
      w.u16(4095), w.u16(776), w.u16(19998);
      for (const uint16_t v : samples) w.u16(v);
      seeds.emplace_back("s" + std::to_string(s) + (amplitude > 100.0f ? "_crowded" : "_crowded_weak"),
                         std::move(w.out));
    }
  }
  return seeds;
}
