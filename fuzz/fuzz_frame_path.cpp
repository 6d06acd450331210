// The frame path without the front end: magnitude windows that slice to a
// frame chosen by the fuzz input (a reply of an accepted kind or any 14
// bytes, parity fixed or not, bits flipped, chips perturbed) go straight
// into decode_candidate at each rate, with a parser whose table the input
// has primed with confirmed addresses. A fuzzer on raw samples rarely gets
// past the preamble test; here classification, repair, scoring, eviction,
// expiry and the queue's merge are reached by almost every input.
//
// Checked after every step: the table is consistent (every occupied slot
// in its address's bucket, no address twice, tracked_count equal to the
// number of confirmed slots); queued frames are in order, more than one
// chip apart; delivered frames are well formed and justified by their
// parity. And where the outcome is known: at confirm_level 0 a clean
// announcing reply, or a DF 17 with one (at level 1) or two (at level 2)
// wrong bits among 5..111 (where a wrong address bit needs accept_weak or
// a known address), that lies more than a chip after the queue's tail is
// queued with its original bytes. A twin parser takes every candidate
// through decode_lone, the AVX2 scan's decoder of lone candidates, and
// must end every step in the same state.
#include <algorithm>

#include "api/parser.h"
#include "decode/decode_candidate.h"
#include "harness.h"
#include "parser_fixture.h"
#include "track/address_table.h"
#include "track/output_queue.h"

namespace trevanix::fuzz {
namespace {

using trevanix::testing::frame_bytes;

struct run_state {
  std::vector<uint32_t> addresses;  // primed, for the input to refer to
  uint32_t deliveries = 0;
};

void TREVANIX_CALL on_frame(const uint8_t *data, uint8_t length, uint32_t address, uint16_t level,
                            uint64_t, void *user_data) {
  check_delivered_frame(data, length, address, level);
  ++static_cast<run_state *>(user_data)->deliveries;
  ++stats.frames;
}

void TREVANIX_CALL on_twin_frame(const uint8_t *, uint8_t, uint32_t, uint16_t, uint64_t, void *user_data) {
  ++static_cast<run_state *>(user_data)->deliveries;
}

void check_table(const adsb_parser &p) {
  uint32_t confirmed = 0;
  for (uint32_t slot = 0; slot < table_slots; ++slot) {
    const uint32_t a = p.table.addresses[slot];
    if (a == 0) continue;
    FUZZ_CHECK(a < (1u << 24));
    FUZZ_CHECK((a & 0xFF) == slot / bucket_slots);
    FUZZ_CHECK(find_address(p.table, a) == static_cast<int32_t>(slot));
    if (p.table.scores[slot] >= confirm_threshold(p.table)) ++confirmed;
  }
  FUZZ_CHECK(p.table.tracked_count == confirmed);
}

void check_queue(const adsb_parser &p) {
  const output_node *prev = nullptr;
  for (const output_node *n = p.queue.head; n != nullptr; n = n->next) {
    FUZZ_CHECK(n->level >= 1 && n->level <= 65535);
    check_delivered_frame(n->data, static_cast<uint8_t>(n->length), n->address,
                          static_cast<uint16_t>(n->level));
    if (prev != nullptr) FUZZ_CHECK(n->timestamp > prev->timestamp + p.chip_samples);
    if (n->next == nullptr) FUZZ_CHECK(p.queue.tail == n);
    prev = n;
  }
  if (p.queue.head == nullptr) FUZZ_CHECK(p.queue.tail == nullptr);
}

uint32_t pick_address(reader &in, const run_state &st) {
  const uint8_t sel = in.u8();
  if (!st.addresses.empty() && sel < 0xC0) return st.addresses[sel % st.addresses.size()];
  return in.u32() & 0xFFFFFF;
}

// The frame a candidate should slice to, and whether it is a reply whose
// delivery is certain at confirm_level 0 once repaired.
struct candidate_frame {
  frame_bytes bytes;
  frame_bytes original;
  bool certain;
};

candidate_frame pick_frame(reader &in, const run_state &st, const adsb_parser &p) {
  using namespace trevanix::testing;
  candidate_frame c{};
  const uint8_t kind = in.u8();
  bool announcing = false;
  switch (kind & 7) {
    case 0:
      c.bytes = df17(pick_address(in, st));
      announcing = true;
      break;
    case 1: {
      const uint32_t overlay = (kind & 0x40) ? in.u8() : 0;
      c.bytes = df11(pick_address(in, st), overlay);
      announcing = overlay == 0;
      break;
    }
    case 2: {
      static constexpr uint32_t formats[] = {0, 4, 5, 16, 20, 21, 24, 31};
      c.bytes = address_parity(formats[(kind >> 3) % 8], pick_address(in, st));
      break;
    }
    default: {
      for (auto &b : c.bytes) b = in.u8();
      const uint32_t length = frame_length(c.bytes[0]);
      switch ((kind >> 3) % 4) {
        case 0: break;  // parity as given
        case 1: c.bytes = with_parity(c.bytes, length, 0); break;
        case 2: c.bytes = with_parity(c.bytes, length, pick_address(in, st)); break;
        default: c.bytes = with_parity(c.bytes, length, in.u8() & 0x7F); break;
      }
      break;
    }
  }
  c.original = c.bytes;
  // Wrong bits; the certain cases are DF 17 ones among 5..111 that the
  // parser's correction level can repair.
  const uint8_t flips = in.u8() % 4;
  bool in_data_bits = true;
  for (uint8_t k = 0; k < flips; ++k) {
    const uint32_t bit = in.u8() % 112;
    in_data_bits = in_data_bits && bit >= 5;
    c.bytes = flipped(c.bytes, {bit});
  }
  const uint32_t wrong = [&] {
    uint32_t n = 0;
    for (uint32_t i = 0; i < 14; ++i) n += static_cast<uint32_t>(__builtin_popcount(c.bytes[i] ^ c.original[i]));
    return n;
  }();
  const uint32_t announced = static_cast<uint32_t>(c.bytes[1]) << 16 |
                             static_cast<uint32_t>(c.bytes[2]) << 8 | c.bytes[3];
  const bool repairable = wrong == 0 || ((kind & 7) == 0 && in_data_bits &&
                                         ((wrong == 1 && p.decoder.correction_level >= 1) ||
                                          (wrong == 2 && p.decoder.correction_level >= 2)));
  const uint32_t address = static_cast<uint32_t>(c.original[1]) << 16 |
                           static_cast<uint32_t>(c.original[2]) << 8 | c.original[3];
  // A repair that changes the announced address is weak evidence: it
  // counts only with accept_weak, or for an address the table holds.
  const bool admitted =
      announced == address || p.decoder.accept_weak != 0 || find_address(p.table, address) != no_slot;
  c.certain = announcing && announced != 0 && address != 0 && repairable && admitted &&
              p.table.confirm_level == 0;
  return c;
}

void decode(adsb_parser &p, const uint32_t *m, uint64_t t) {
  switch (p.chip_samples) {
    case 6: decode_candidate<6>(decoding(p), m, t); break;
    case 10: decode_candidate<10>(decoding(p), m, t); break;
    default: decode_candidate<12>(decoding(p), m, t); break;
  }
}

void decode_lone(adsb_parser &p, const uint32_t *m, uint64_t t) {
  switch (p.chip_samples) {
    case 6: trevanix::decode_lone<6>(decoding(p), m, t); break;
    case 10: trevanix::decode_lone<10>(decoding(p), m, t); break;
    default: trevanix::decode_lone<12>(decoding(p), m, t); break;
  }
}

void check_twins(const adsb_parser &a, const adsb_parser &b) {
  for (uint32_t slot = 0; slot < table_slots; ++slot) {
    FUZZ_CHECK(a.table.addresses[slot] == b.table.addresses[slot]);
    FUZZ_CHECK(a.table.scores[slot] == b.table.scores[slot]);
    FUZZ_CHECK(a.table.ages[slot] == b.table.ages[slot]);
  }
  FUZZ_CHECK(a.table.tracked_count == b.table.tracked_count);
  FUZZ_CHECK(a.table.last_time == b.table.last_time && a.table.last_score == b.table.last_score &&
             a.table.last_level == b.table.last_level);
  const output_node *x = a.queue.head;
  const output_node *y = b.queue.head;
  for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
    FUZZ_CHECK(x->length == y->length && x->address == y->address && x->level == y->level &&
               x->timestamp == y->timestamp && std::equal(x->data, x->data + x->length, y->data));
  }
  FUZZ_CHECK(x == nullptr && y == nullptr);
}

// Feeds one candidate, and checks its outcome where it is certain.
void candidate(reader &in, adsb_parser &p, adsb_parser &twin, run_state &st, uint64_t &t) {
  const uint32_t s = p.chip_samples;
  candidate_frame c = pick_frame(in, st, p);
  // Magnitudes within what conditioning can produce from 16-bit words.
  const uint32_t low = in.u16() * 16u;
  const uint32_t contrast = in.u16() * 16u;
  auto m = testing::magnitudes_for(c.bytes, s, low + contrast, low);
  const uint8_t perturbations = in.u8() % 8;
  for (uint8_t k = 0; k < perturbations; ++k) {
    const uint32_t bit = in.u8() % 112;
    const uint32_t first = 2 * s * bit;
    const uint8_t how = in.u8();
    switch (how % 4) {
      case 0: m[first + s] = m[first]; break;  // a bit whose chips tie
      case 1: std::swap(m[first], m[first + s]); break;
      case 2: m[first] = in.u16() * 32u; break;
      default: m[first + s] = in.u16() * 32u; break;
    }
  }
  const uint8_t step = in.u8();
  t += (step & 0x80) ? in.u32() : step % (3 * s);
  const output_node *tail = p.queue.tail;
  const bool clear_of_tail = tail == nullptr || t > tail->timestamp + s;
  decode(p, m.data(), t);
  decode_lone(twin, m.data(), t);
  if (c.certain && perturbations == 0 && contrast > 0 && clear_of_tail) {
    FUZZ_CHECK(p.queue.tail != nullptr && p.queue.tail->timestamp == t);
    const uint32_t length = frame_length(c.original[0]);
    FUZZ_CHECK(p.queue.tail->length == length);
    FUZZ_CHECK(std::equal(c.original.begin(), c.original.begin() + length, p.queue.tail->data));
  }
}

}  // namespace
}  // namespace trevanix::fuzz

using namespace trevanix;
using namespace trevanix::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  reader in(data, size);
  run_state st;
  const uint8_t s = detecting_rate(in.u8());
  const uint8_t correction = in.u8() % 4;
  const uint8_t confirm = in.u8() % 6;
  const uint8_t weak = in.u8() & 1;
  const uint8_t timeout = in.u8();
  adsb_parser *p = adsb_parser_create(s, timeout, correction, 3.0f, confirm, weak, on_frame, &st);
  run_state twin_st;
  adsb_parser *twin =
      adsb_parser_create(s, timeout, correction, 3.0f, confirm, weak, on_twin_frame, &twin_st);
  FUZZ_CHECK(p != nullptr && twin != nullptr);

  // Priming: addresses heard as clean DF 17, some often enough to confirm.
  uint64_t t = 240 * s;
  const uint8_t primed = in.u8() % 16;
  for (uint8_t k = 0; k < primed; ++k) {
    const uint32_t a = (in.u32() & 0xFFFFFF) | 1;
    st.addresses.push_back(a);
    const uint8_t repeats = in.u8() % 4;
    for (uint8_t r = 0; r < repeats; ++r) {
      t += 2 * s;
      testing::decode(*p, testing::df17(a), t);
      testing::decode(*twin, testing::df17(a), t);
    }
  }
  check_table(*p);
  check_twins(*p, *twin);

  while (!in.empty()) {
    const uint8_t op = in.u8();
    switch (op % 8) {
      case 5: {
        const uint32_t units = (op & 0x80) ? in.u32() : in.u16();
        age_addresses(p->table, units);
        age_addresses(twin->table, units);
        break;
      }
      case 6:
        deliver_queue(p->queue, p->callback, p->user_data);
        deliver_queue(twin->queue, twin->callback, twin->user_data);
        break;
      case 7: break;
      default: candidate(in, *p, *twin, st, t); break;
    }
    check_table(*p);
    check_queue(*p);
    check_twins(*p, *twin);
  }
  deliver_queue(p->queue, p->callback, p->user_data);
  deliver_queue(twin->queue, twin->callback, twin->user_data);
  FUZZ_CHECK(st.deliveries == twin_st.deliveries);
  adsb_parser_delete(p);
  adsb_parser_delete(twin);
  return 0;
}

// Seeds: at each rate, each accepted kind of reply against a primed table,
// clean, with one wrong bit and with two.
fuzz_seed_list trevanix_fuzz_seeds() {
  fuzz_seed_list seeds;
  const char *kinds[] = {"df17", "df11", "df11_ic", "df4", "df20", "raw"};
  for (uint8_t rate = 0; rate < 3; ++rate) {
    for (uint8_t kind = 0; kind < 6; ++kind) {
      for (uint8_t wrong = 0; wrong < 3; ++wrong) {
        writer w;
        w.u8(rate), w.u8(2), w.u8(kind % 2 ? 0 : 2), w.u8(1), w.u8(60);
        w.u8(2);  // two primed addresses, each confirmed by two DF 17
        w.u32(0x4CA2D7), w.u8(2), w.u32(0x3C6589), w.u8(2);
        for (uint8_t n = 0; n < 3; ++n) {
          w.u8(0);  // candidate
          switch (kind) {
            case 0: w.u8(0), w.u8(n); break;
            case 1: w.u8(1), w.u8(n); break;
            case 2: w.u8(1 | 0x40), w.u8(37), w.u8(n); break;
            case 3: w.u8(2 | (1 << 3)), w.u8(n); break;
            case 4: w.u8(2 | (4 << 3)), w.u8(n); break;
            default: {
              w.u8(3 | (2 << 3));
              const uint8_t b[14] = {0xA8, 0x00, 0x08, 0x00, 0x20, 0x2C, 0xC3, 0x71, 0xC3, 0x2C, 0xE0, 0, 0, 0};
              w.bytes(b, 14);
              w.u8(n);
              break;
            }
          }
          w.u8(wrong);
          for (uint8_t k = 0; k < wrong; ++k) w.u8(20u + 17u * k + n);
          w.u16(64), w.u16(300);  // low, contrast (times 16)
          w.u8(n == 2 ? 2 : 0);   // perturbations
          for (uint8_t k = 0; k < (n == 2 ? 2 : 0); ++k) w.u8(40u + k), w.u8(k);
          w.u8(0x80), w.u32(3000);
        }
        w.u8(5), w.u16(100);
        w.u8(6);
        seeds.emplace_back(std::string(kinds[kind]) + "_wrong" + std::to_string(wrong) + "_s" +
                               std::to_string(detecting_rate(rate)),
                           std::move(w.out));
      }
    }
  }
  return seeds;
}
