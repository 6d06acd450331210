#include "frontend/condition.h"

#include <algorithm>
#include <cstring>

#include "common/memory.h"
#include "common/vector_path.h"
#include "frontend/condition_avx2.h"
#include "frontend/condition_narrow.h"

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
// output <= mag_len * 327675. Only rates without a detector take this
// loop; the others take the chunked closed form below.
filter_sums run(conditioner &c, uint32_t pos, filter_sums sums, const uint16_t *samples,
                uint32_t n, uint32_t *out) {
  int32_t *raw = c.raw_history + pos;
  uint32_t *rect = c.rect_history + pos;
  const uint32_t w = c.mag_len;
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

// The same filter for the rates with a detector in its closed form, which
// the running sums equal exactly (no sum wraps for any 16-bit word):
// r_t = |6 v_(t-3) - (v_(t-5) + ... + v_t)| and M_t = r_(t-W+1) + ... + r_t.
// Each step is a loop over a chunk with no carried dependence, which
// compilers turn into vector code for whatever the target has. Leaves the
// state the per-sample loop would: the newest six centred samples and W
// rectified values at the new ring position, and their sums.
// Chunks of 12-bit words take the same closed form in 16-bit lanes.
constexpr uint32_t plain_chunk = narrow_chunk;

template <uint32_t W, bool try_narrow = true>
void condition_in_chunks(conditioner &c, const uint16_t *samples, uint32_t count, uint32_t *out) {
  int32_t v[dc_window + plain_chunk];  // v[k]: the 6 centred samples before the chunk, then its own
  uint32_t r[W + plain_chunk];         // r[k]: the W rectified values before the chunk, then its own
  const uint32_t pos = c.ring_pos;
  for (uint32_t k = 0; k < dc_window; ++k) v[k] = c.raw_history[pos + k];
  for (uint32_t k = 0; k < W; ++k) r[k] = c.rect_history[pos + k];
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(plain_chunk, count - done);
    // Pointers, not done + i: a 32-bit index may wrap, which keeps the
    // compiler from vectorising.
    const uint16_t *x = samples + done;
    uint32_t *o = out + done;
    if (try_narrow && condition_chunk_narrow<W>(x, n, v, r, o)) {
      std::memmove(v, v + n, dc_window * sizeof(int32_t));
      std::memmove(r, r + n, W * sizeof(uint32_t));
      done += n;
      continue;
    }
    for (uint32_t i = 0; i < n; ++i) v[dc_window + i] = static_cast<int32_t>(x[i]) - 2048;
    for (uint32_t i = 0; i < n; ++i) {
      // Sample i of the chunk is v[i + 6]; its window v[i + 1 .. i + 6].
      const int32_t sum = v[i + 1] + v[i + 2] + v[i + 3] + v[i + 4] + v[i + 5] + v[i + 6];
      const int32_t centred = v[i + 3] * static_cast<int32_t>(dc_window) - sum;
      r[W + i] = static_cast<uint32_t>(centred < 0 ? -centred : centred);
    }
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t m = r[i + 1];
      for (uint32_t k = 2; k <= W; ++k) m += r[i + k];
      o[i] = m;
    }
    std::memmove(v, v + n, dc_window * sizeof(int32_t));
    std::memmove(r, r + n, W * sizeof(uint32_t));
    done += n;
  }
  const uint32_t segment = c.ring_span * 999;
  const auto end = static_cast<uint32_t>((uint64_t{pos} + count) % segment);
  int32_t dc = 0;
  for (uint32_t k = 0; k < dc_window; ++k) {
    c.raw_history[end + k] = v[k];
    dc += v[k];
  }
  uint32_t mag = 0;
  for (uint32_t k = 0; k < W; ++k) {
    c.rect_history[end + k] = r[k];
    mag += r[k];
  }
  c.ring_pos = end;
  c.dc_sum = dc;
  c.mag_sum = mag;
}

// At the segment end the newest ring_span - 1 entries of each ring, all
// that the next sample reads, move back to the front.
void wrap_rings(conditioner &c, uint32_t segment) {
  const std::size_t keep = c.ring_span - 1;
  std::memmove(c.raw_history, c.raw_history + segment, keep * sizeof(int32_t));
  std::memmove(c.rect_history, c.rect_history + segment, keep * sizeof(uint32_t));
}

// The per-sample loop over ring segments, for any rate.
void condition_by_sample(conditioner &c, const uint16_t *samples, uint32_t count, uint32_t *out) {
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
  if (c.dc_len == dc_window) {
    switch (c.mag_len) {
      case 3: condition_in_chunks<3>(c, samples, count, out); return;
      case 7: condition_in_chunks<7>(c, samples, count, out); return;
      case 9: condition_in_chunks<9>(c, samples, count, out); return;
      default: break;
    }
  }
  condition_by_sample(c, samples, count, out);
}

#ifdef TREVANIX_TEST_HOOKS
void condition_samples_reference(conditioner &c, const uint16_t *samples, uint32_t count, uint32_t *out) {
  switch (c.dc_len == dc_window ? c.mag_len : 0) {
    case 3: condition_in_chunks<3, false>(c, samples, count, out); return;
    case 7: condition_in_chunks<7, false>(c, samples, count, out); return;
    case 9: condition_in_chunks<9, false>(c, samples, count, out); return;
    default: break;
  }
  condition_by_sample(c, samples, count, out);
}
#endif

}  // namespace trevanix
