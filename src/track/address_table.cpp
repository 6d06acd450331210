#include "track/address_table.h"

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TREVANIX_SSE2_AGEING 1
#endif

#include "api/parser.h"
#include "track/output_queue.h"
#include "track/repeat_window.h"

namespace trevanix {
namespace {

uint32_t bucket_start(uint32_t address) { return (address & 0xFF) * bucket_slots; }

// The filter bit of an address: from the high bits of a multiplicative
// hash, independent of the low byte that picks the bucket.
uint32_t filter_bit(uint32_t address) { return (address * 0x9E3779B1u) >> 20; }

void enter_in_filter(adsb_parser &parser, uint32_t address) {
  const uint32_t bit = filter_bit(address);
  parser.held_filter[bit / 64] |= uint64_t{1} << (bit % 64);
}

bool maybe_held(const adsb_parser &parser, uint32_t address) {
  const uint32_t bit = filter_bit(address);
  return ((parser.held_filter[bit / 64] >> (bit % 64)) & 1u) != 0;
}

// The filter of exactly the slots held now.
void rebuild_filter(adsb_parser &parser) {
  for (uint64_t &word : parser.held_filter) word = 0;
  for (uint32_t g = 0; g < table_slots; g += 4) {
    const uint32_t *a = parser.addresses + g;
    if ((a[0] | a[1] | a[2] | a[3]) == 0) continue;
    for (uint32_t i = 0; i < 4; ++i) {
      if (a[i] != 0) enter_in_filter(parser, a[i]);
    }
  }
}

// Points for a frame: its number of bits, halved per repaired bit.
uint32_t frame_points(uint32_t frame_len, uint32_t fixed_bits) {
  return (frame_len << 3) >> fixed_bits;
}

bool weak_evidence(const frame_hand_off &frame) {
  return (frame.df == 11 && frame.residual != 0) || frame.address != frame.first_address;
}

// Repeats of one transmission, within one chip of the last scored frame,
// count only by what they improve on it.
void score_frame(adsb_parser &p, uint32_t slot, uint32_t points, const frame_hand_off &frame) {
  const uint32_t threshold = confirm_threshold(p);
  if (!within_one_chip(frame.timestamp, p.last_time, p.chip_samples)) {
    p.scores[slot] += points;
  } else if (points > p.last_score || (points == p.last_score && frame.level > p.last_level)) {
    p.scores[slot] += points - p.last_score;
  } else {
    return;
  }
  p.last_time = frame.timestamp;
  p.last_score = points;
  p.last_level = frame.level;
  if (p.scores[slot] >= threshold) ++p.tracked_count;
}

}  // namespace

int32_t find_address(const adsb_parser &parser, uint32_t address) {
  if (!maybe_held(parser, address)) return no_slot;
  const uint32_t start = bucket_start(address);
  for (uint32_t i = start; i < start + bucket_slots; ++i) {
    if (parser.addresses[i] == address) return static_cast<int32_t>(i);
  }
  return no_slot;
}

int32_t claim_slot(adsb_parser &parser, uint32_t address) {
  const uint32_t start = bucket_start(address);
  const uint32_t threshold = confirm_threshold(parser);
  uint32_t slot = start;
  while (slot < start + bucket_slots && parser.addresses[slot] != 0) ++slot;
  if (slot == start + bucket_slots) {
    slot = start;
    for (uint32_t i = start + 1; i < start + bucket_slots; ++i) {
      if (parser.ages[i] > parser.ages[slot]) slot = i;
    }
    if (parser.scores[slot] >= threshold) --parser.tracked_count;
    parser.filter_stale = 1;
  }
  parser.addresses[slot] = address;
  enter_in_filter(parser, address);
  parser.scores[slot] = 0;
  if (threshold == 0) ++parser.tracked_count;
  return static_cast<int32_t>(slot);
}

void track_frame(adsb_parser &parser, const frame_hand_off &frame) {
  int32_t slot = frame.slot;
  if (frame.verdict != verdict_known) {
    uint32_t points = frame_points(frame.frame_len, frame.fixed_bits);
    bool admitted = true;
    if (weak_evidence(frame)) {
      admitted = parser.accept_weak != 0;
      points >>= 1;
    }
    if (admitted) {
      if (slot == no_slot) slot = claim_slot(parser, frame.address);
      const auto s = static_cast<uint32_t>(slot);
      parser.ages[s] = 0;
      if (parser.scores[s] < confirm_threshold(parser)) score_frame(parser, s, points, frame);
    }
  }
  if (slot != no_slot && parser.scores[slot] >= confirm_threshold(parser)) {
    enqueue_message(parser, frame.frame, frame.frame_len, frame.address, frame.level, frame.timestamp);
  }
}

void age_addresses(adsb_parser &parser, uint32_t count) {
  const uint32_t increment = count / (20 * parser.chip_samples);
  const uint32_t limit = parser.timeout_s * 100000u;
  const uint32_t threshold = confirm_threshold(parser);
  // Most slots are free: groups of four free slots are passed over, the
  // others aged without branches. A free slot keeps its age; a held one
  // ages and is freed past the limit.
  uint32_t *addresses = parser.addresses;
  uint32_t *ages = parser.ages;
  const uint32_t *scores = parser.scores;
  static_assert(table_slots % 4 == 0);
#ifdef TREVANIX_SSE2_AGEING
  // Four slots per step. SSE2 compares only signed words, so the unsigned
  // comparisons are made on values with the top bit flipped.
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi32(INT32_MIN);
  const __m128i step = _mm_set1_epi32(static_cast<int32_t>(increment));
  const __m128i biased_limit = _mm_set1_epi32(static_cast<int32_t>(limit ^ 0x80000000u));
  const __m128i biased_threshold = _mm_set1_epi32(static_cast<int32_t>(threshold ^ 0x80000000u));
  __m128i dropped = zero;  // minus the count, per lane
  __m128i any_expired = zero;
  for (uint32_t g = 0; g < table_slots; g += 4) {
    auto *address_slots = reinterpret_cast<__m128i *>(addresses + g);
    const __m128i address = _mm_loadu_si128(address_slots);
    const __m128i free = _mm_cmpeq_epi32(address, zero);
    if (_mm_movemask_epi8(free) == 0xFFFF) continue;
    auto *age_slots = reinterpret_cast<__m128i *>(ages + g);
    const __m128i age = _mm_loadu_si128(age_slots);
    const __m128i sum = _mm_add_epi32(age, step);
    const __m128i wrapped = _mm_cmpgt_epi32(_mm_xor_si128(age, bias), _mm_xor_si128(sum, bias));
    const __m128i aged = _mm_or_si128(sum, wrapped);  // saturated
    const __m128i new_age = _mm_or_si128(_mm_and_si128(free, age), _mm_andnot_si128(free, aged));
    const __m128i expired =
        _mm_andnot_si128(free, _mm_cmpgt_epi32(_mm_xor_si128(new_age, bias), biased_limit));
    _mm_storeu_si128(age_slots, new_age);
    _mm_storeu_si128(address_slots, _mm_andnot_si128(expired, address));
    const __m128i score = _mm_loadu_si128(reinterpret_cast<const __m128i *>(scores + g));
    const __m128i unconfirmed = _mm_cmpgt_epi32(biased_threshold, _mm_xor_si128(score, bias));
    dropped = _mm_add_epi32(dropped, _mm_andnot_si128(unconfirmed, expired));
    any_expired = _mm_or_si128(any_expired, expired);
  }
  dropped = _mm_add_epi32(dropped, _mm_shuffle_epi32(dropped, 0x4E));
  dropped = _mm_add_epi32(dropped, _mm_shuffle_epi32(dropped, 0xB1));
  parser.tracked_count += static_cast<uint32_t>(_mm_cvtsi128_si32(dropped));
  if (_mm_movemask_epi8(any_expired) != 0) parser.filter_stale = 1;
#else
  uint32_t dropped = 0;
  uint32_t any_expired = 0;
  for (uint32_t g = 0; g < table_slots; g += 4) {
    if ((addresses[g] | addresses[g + 1] | addresses[g + 2] | addresses[g + 3]) == 0) continue;
    for (uint32_t i = g; i < g + 4; ++i) {
      const uint32_t address = addresses[i];
      const uint32_t age = ages[i];
      const uint32_t sum = age + increment;
      const uint32_t aged = sum | (0u - static_cast<uint32_t>(sum < age));  // saturated
      const uint32_t held = 0u - static_cast<uint32_t>(address != 0);
      const uint32_t new_age = age ^ ((aged ^ age) & held);
      const uint32_t expired = held & (0u - static_cast<uint32_t>(new_age > limit));
      ages[i] = new_age;
      addresses[i] = address & ~expired;
      dropped += expired & static_cast<uint32_t>(scores[i] >= threshold);
      any_expired |= expired;
    }
  }
  parser.tracked_count -= dropped;
  if (any_expired != 0) parser.filter_stale = 1;
#endif
  // Addresses evicted or expired leave their bits set until a rebuild, which
  // waits for the end of a block: the filter need only hold every address held.
  if (parser.filter_stale != 0) {
    rebuild_filter(parser);
    parser.filter_stale = 0;
  }
}

}  // namespace trevanix
