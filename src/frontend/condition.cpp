#include "frontend/condition.h"

#include <algorithm>
#include <cstring>

#include "common/memory.h"
#include "common/vector_path.h"
#include "frontend/condition_avx2.h"

namespace trevanix {
namespace {

struct filter_sums {
  int32_t dc;
  uint32_t mag;
};

// One run of samples that stays inside the ring segment, so the loop needs
// no wrap test. Per sample: centre on mid-scale; a six-sample moving DC sum;
// the rectified distance of the window's fourth-newest sample from the mean,
// scaled by the window length; a moving sum of `mag_len` of those.
// All sums are exact for any 16-bit word: |dc| <= 6 * 63487, r <= 327675,
// output <= mag_len * 327675.
// The window length is a constant for the rates with a detector, so the
// compiler can keep the offsets in registers; other rates pass it at run
// time.
template <uint32_t FixedMagLen>
filter_sums run_window(int32_t *raw, uint32_t *rect, uint32_t mag_len, filter_sums sums,
                       const uint16_t *samples, uint32_t n, uint32_t *out) {
  const uint32_t w = FixedMagLen != 0 ? FixedMagLen : mag_len;
  int32_t dc = sums.dc;
  uint32_t mag = sums.mag;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t v = static_cast<int32_t>(samples[i]) - 2048;
    raw[i + dc_window] = v;
    dc += v - raw[i];
    const int32_t m = raw[i + (dc_window + 1) / 2];
    const int32_t centred = m * static_cast<int32_t>(dc_window) - dc;
    const uint32_t r = static_cast<uint32_t>(centred < 0 ? -centred : centred);
    rect[i + w] = r;
    mag += r - rect[i];
    out[i] = mag;
  }
  return {dc, mag};
}

filter_sums run(conditioner &c, uint32_t pos, filter_sums sums, const uint16_t *samples,
                uint32_t n, uint32_t *out) {
  int32_t *raw = c.raw_history + pos;
  uint32_t *rect = c.rect_history + pos;
  switch (c.mag_len) {
    case 3: return run_window<3>(raw, rect, 3, sums, samples, n, out);
    case 7: return run_window<7>(raw, rect, 7, sums, samples, n, out);
    case 9: return run_window<9>(raw, rect, 9, sums, samples, n, out);
    default: return run_window<0>(raw, rect, c.mag_len, sums, samples, n, out);
  }
}

// At the segment end the newest ring_span - 1 entries of each ring, all
// that the next sample reads, move back to the front.
void wrap_rings(conditioner &c, uint32_t segment) {
  const std::size_t keep = c.ring_span - 1;
  std::memmove(c.raw_history, c.raw_history + segment, keep * sizeof(int32_t));
  std::memmove(c.rect_history, c.rect_history + segment, keep * sizeof(uint32_t));
}

}  // namespace

bool create_conditioner(conditioner &c, uint32_t chip_samples) {
  c.dc_len = dc_window;
  c.mag_len = magnitude_window(chip_samples);
  c.ring_pos = 0;
  c.ring_span = (c.mag_len > dc_window ? c.mag_len : dc_window) + 1;
  const std::size_t ring_entries = std::size_t{c.ring_span} * 1000;
  c.raw_history = allocate_zeroed<int32_t>(ring_entries);
  c.rect_history = allocate_zeroed<uint32_t>(ring_entries);
  return c.raw_history != nullptr && c.rect_history != nullptr;
}

void release_conditioner(conditioner &c) {
  release_aligned(c.raw_history);
  release_aligned(c.rect_history);
}

void condition_samples(conditioner &c, const uint16_t *samples, uint32_t count, uint32_t *out) {
#ifdef TREVANIX_HAVE_AVX2_KERNELS
  if (vector_path_in_use() == vector_path::avx2 && condition_samples_avx2(c, samples, count, out))
    return;
#endif
  const uint32_t segment = c.ring_span * 999;
  filter_sums sums{c.dc_sum, c.mag_sum};
  uint32_t pos = c.ring_pos;
  uint32_t done = 0;
  while (done < count) {
    const uint32_t n = std::min(count - done, segment - pos);
    sums = run(c, pos, sums, samples + done, n, out + done);
    done += n;
    pos += n;
    if (pos == segment) {
      wrap_rings(c, segment);
      pos = 0;
    }
  }
  c.dc_sum = sums.dc;
  c.mag_sum = sums.mag;
  c.ring_pos = pos;
}

}  // namespace trevanix
