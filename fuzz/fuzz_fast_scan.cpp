// The vector preamble scan against the plain one, and the plain one against
// its earlier form (every position in 32-bit lanes): the same passing
// positions, in order, for any magnitudes and any ratio, whether the
// 16-bit copies hold them exactly, saturate or scale them, or they are too
// large for them and the scans take the 32-bit test alone; and the scan that
// reads the conditioning's 16-bit copies, for magnitudes conditioning can give.
//
// Input: rate selector, ratio numerator and denominator, how to read the
// values, then the values. The values are repeated to fill the frame window
// behind the positions tested.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/vector_path.h"
#include "frontend/detect.h"
#include "frontend/detect_avx2.h"
#include "harness.h"

namespace {

using namespace trevanix;
using trevanix::fuzz::reader;

// One magnitude from the input, by kind: any 32-bit value; a byte scaled
// to any magnitude a conditioned stream has; a value around the 16-bit
// copy's saturation point.
uint32_t next_value(reader &in, uint32_t kind, uint32_t shift) {
  switch (kind) {
    case 0: return in.u32();
    case 1: return static_cast<uint32_t>(in.u8()) << shift;
    default: return 65535u - 256u + in.u16() % 512u;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  reader in{data, size};
  const uint8_t s = trevanix::fuzz::detecting_rate(in.u8());
  const uint32_t num = 1 + in.u16() % 1000;
  const uint32_t den = in.flag() ? 1 : 1 + in.u16() % 1000;
  const uint8_t how = in.u8();
  const uint32_t kind = how % 3;
  const uint32_t shift = (how >> 2) % 23;
  std::vector<uint32_t> values;
  while (!in.empty()) values.push_back(next_value(in, kind, shift));
  if (values.empty()) return 0;
  // At least one position and its whole window.
  const std::size_t window = 240u * s;
  const std::size_t length = values.size() > window ? values.size() : window + values.size();
  std::vector<uint32_t> a(length);
  for (std::size_t i = 0; i < length; ++i) a[i] = values[i % values.size()];
  const auto n = static_cast<uint32_t>(length - window);
  std::vector<uint32_t> plain, earlier, fast;
  list_passing(vector_path::plain, s, a.data(), n, num, den, plain);
  list_passing_reference(s, a.data(), n, num, den, earlier);
  FUZZ_CHECK(plain == earlier);
  if (best_vector_path() == vector_path::plain) return 0;
  list_passing(best_vector_path(), s, a.data(), n, num, den, fast);
  FUZZ_CHECK(plain == fast);
#ifdef TREVANIX_HAVE_AVX2_KERNELS
  if (best_vector_path() == vector_path::avx2 &&
      std::all_of(a.begin(), a.end(), [](uint32_t v) { return v < (uint32_t{1} << 28); })) {
    std::vector<uint16_t> a16(length);
    for (std::size_t i = 0; i < length; ++i) a16[i] = static_cast<uint16_t>(std::min<uint32_t>(a[i], 65535));
    std::vector<uint32_t> from_copies;
    switch (s) {
      case 6: list_passing_saturated_avx2<6>(a.data(), a16.data(), n, num, den, from_copies); break;
      case 10: list_passing_saturated_avx2<10>(a.data(), a16.data(), n, num, den, from_copies); break;
      default: list_passing_saturated_avx2<12>(a.data(), a16.data(), n, num, den, from_copies); break;
    }
    FUZZ_CHECK(plain == from_copies);
  }
#endif
  return 0;
}

// A preamble pattern of each kind at each rate, with whole and proper ratios.
fuzz_seed_list trevanix_fuzz_seeds() {
  fuzz_seed_list seeds;
  for (uint8_t rate = 0; rate < 3; ++rate) {
    const uint32_t s = trevanix::fuzz::detecting_rate(rate);
    for (uint8_t kind = 0; kind < 3; ++kind) {
      trevanix::fuzz::writer w;
      w.u8(rate);
      w.u16(kind == 2 ? 9 : 12);
      w.u8(kind == 1 ? 0 : 1);
      if (kind == 1) w.u16(4);
      w.u8(kind | (14u << 2));
      // Pulses at chips 0, 2, 7 and 9 over a quiet floor, a few times over.
      for (uint32_t i = 0; i < 3 * 240 * s / 2; ++i) {
        const uint32_t chip = (i / s) % 40;
        const bool pulse = i % s < 3 && (chip == 0 || chip == 2 || chip == 7 || chip == 9);
        if (kind == 0) w.u32(pulse ? 200000u + i : 3000u + i % 7);
        else if (kind == 1) w.u8(pulse ? 250 : 2 + i % 3);
        else w.u16(pulse ? 400 : i % 50);
      }
      seeds.emplace_back("s" + std::to_string(s) + "_kind" + std::to_string(kind), std::move(w.out));
    }
  }
  return seeds;
}
