/*
 * Runs single frames through the decoder and checks what reaches the delivery queue, which depends
 * on the format, the parity residual, the repair level, the weak-reply setting and what the
 * address table already holds. Each frame meets a newly made parser, so no address or score
 * carries over from one case to the next. The last test calls signal_level directly, without a
 * parser, to pin its scale and limits.
 */
#include "decode/decode_candidate.h"

#include <gtest/gtest.h>

#include "parser_fixture.h"
#include "track/address_table.h"

namespace trevanix {
namespace {

using namespace trevanix::testing;

// One frame with the parser settings and table state it meets; held_confirmed counts only when
// held is not 0, and delivered is the expected outcome.
struct classify_case {
  const char *name;
  frame_bytes frame;
  uint8_t correction_level;
  uint8_t accept_weak;
  uint32_t held;       // address put in the table first (0: none)
  bool held_confirmed;
  bool delivered;
};

TEST(Decoder, ClassificationOutcomes) {
  const uint32_t a = 0x4840D6;
  // Neighbouring rows mostly differ in one condition, so each pair marks a boundary: for a
  // confirmed address code 79 is delivered and 80 is not, and two wrong bits need level 2. The
  // address-parity formats carry no parity check of their own, so they count only when their
  // residual names an address already confirmed.
  const classify_case cases[] = {
      {"clean DF 17, unknown address", df17(a), 0, 0, 0, false, true},
      {"DF 17 with address field 0", df17(0), 2, 0, 0, false, false},
      {"clean DF 11, unknown address", df11(a, 0), 0, 0, 0, false, true},
      {"DF 11 with address field 0", df11(0, 0), 2, 1, 0, false, false},
      {"DF 11 code 79, unknown, weak refused", df11(a, 79), 0, 0, 0, false, false},
      {"DF 11 code 79, unknown, weak admitted", df11(a, 79), 0, 1, 0, false, true},
      {"DF 11 code 79, held with score 0", df11(a, 79), 0, 0, a, false, false},
      {"DF 11 code 79, confirmed", df11(a, 79), 0, 0, a, true, true},
      {"DF 11 code 80, confirmed", df11(a, 80), 0, 0, a, true, false},
      {"DF 17 wrong bit, level 0", flipped(df17(a), {40}), 0, 0, 0, false, false},
      {"DF 17 wrong bit, level 1", flipped(df17(a), {40}), 1, 0, 0, false, true},
      {"DF 17 two wrong bits, level 1", flipped(df17(a), {40, 90}), 1, 0, 0, false, false},
      {"DF 17 two wrong bits, level 2", flipped(df17(a), {40, 90}), 2, 0, 0, false, true},
      {"DF 17 received as DF 1", flipped(df17(a), {0}), 1, 0, 0, false, true},
      {"DF 4 to an unknown address", address_parity(4, a), 2, 0, 0, false, false},
      {"DF 5 to a held, unconfirmed address", address_parity(5, a), 2, 0, a, false, false},
      {"DF 20 to a confirmed address", address_parity(20, a), 2, 0, a, true, true},
      {"DF 21 to a confirmed address", address_parity(21, a), 2, 0, a, true, true},
      {"DF 24 to a confirmed address", address_parity(24, a), 2, 0, a, true, true},
      {"DF 0 with residual 0", address_parity(0, 0), 2, 0, 0, false, false},
      {"DF 16 with residual 0", address_parity(16, 0), 2, 0, 0, false, false},
  };
  for (const auto &c : cases) {
    // Confirmation at 4 (112 points): delivered frames here either verify
    // by parity and confirm a fresh address at once (DF 17), or have their
    // address confirmed beforehand; DF 11 alone earns 56, so use level 0
    // where a lone DF 11 must get through.
    const bool lone_df11 = (c.frame[0] >> 3) == 11 && c.held == 0;
    auto p = make_parser({.chip_samples = 10, .correction_level = c.correction_level,
                          .confirm_level = static_cast<uint8_t>(lone_df11 ? 0 : 1),
                          .accept_weak = c.accept_weak});
    if (c.held != 0) {
      const int32_t slot = claim_slot(p->table, c.held);
      // A score of 1000 is far above the 112 points needed, while 0 leaves the address held but
      // unconfirmed. Writing the score directly bypasses the normal scoring, so the tracked count
      // is set by hand to match.
      p->table.scores[slot] = c.held_confirmed ? 1000 : 0;
      if (c.held_confirmed) p->table.tracked_count = 1;
    }
    decode(*p, c.frame, 5000);
    const auto q = queue_of(*p);
    EXPECT_EQ(q.size(), c.delivered ? 1u : 0u) << c.name;
  }
}

TEST(Decoder, RepairedFrameIsDeliveredAsSentAndMeasuredOverItsFinalLength) {
  const uint32_t a = 0xABCDEF;
  auto p = make_parser({.chip_samples = 12, .correction_level = 1, .confirm_level = 0});
  // Bit 0 has weight 16 in the DF field, so DF 17 arrives as DF 1, which announces 56 bits. The
  // repair turns it back into a 112-bit frame, and the level must follow that length.
  decode(*p, flipped(df17(a), {0}), 9000, full_contrast(*p));
  const auto q = queue_of(*p);
  // Must stop the test on failure, because the checks below index q[0].
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].data, bytes_of(df17(a)));
  EXPECT_EQ(q[0].address, a);
  EXPECT_EQ(q[0].level, 65535u) << "measured over 112 bits";
  EXPECT_EQ(q[0].timestamp, 9000u);
}

TEST(Decoder, DiscardedFormatsAreNeverRepaired) {
  // None of these formats is one DF bit away from 11 or 17 to 19: 14 (01110), for example, differs
  // from 11 (01011) in two bits.
  for (uint32_t df : {6u, 7u, 8u, 12u, 13u, 14u}) {
    auto p = make_parser({.correction_level = 2, .confirm_level = 0, .accept_weak = 1});
    frame_bytes f = df17(0x123456);
    // Replaces only the top five bits and leaves the parity as computed for DF 17.
    f[0] = static_cast<uint8_t>(df << 3 | (f[0] & 7));
    decode(*p, f, 100);
    EXPECT_TRUE(queue_of(*p).empty()) << df;
    // The index is the low byte of the address, 0x56, times 12; a refused frame must leave that
    // entry empty.
    EXPECT_EQ(p->table.addresses[0x56 * 12], 0u);
  }
}

TEST(Decoder, FlatMagnitudesSliceToNothing) {
  auto p = make_parser({.correction_level = 2, .confirm_level = 0, .accept_weak = 1});
  // 112 bits of two chips each make 224 chips of 12 samples, plus one. With all magnitudes equal,
  // no bit has a stronger half, so even these permissive settings deliver nothing.
  const std::vector<uint32_t> flat(224 * 12 + 1, 777);
  decode_candidate<12>(decoding(*p), flat.data(), 1);
  EXPECT_TRUE(queue_of(*p).empty());
}

TEST(Decoder, LevelScaleAndSaturation) {
  struct level_case {
    uint32_t contrast_sum, mag_len, frame_len, level;
  };
  // Full-scale sums grow with the bit count and with mag_len, so both frame lengths reach the same
  // level. Half contrast would be 32767.5 and is rounded down; anything above full scale is held
  // at 65535.
  const level_case cases[] = {
      {112 * 1200 * 9, 9, 14, 65535},      // full scale at S = 12, 112 bits
      {56 * 1200 * 3, 3, 7, 65535},        // full scale at S = 6, 56 bits
      {112 * 600 * 9, 9, 14, 32767},       // half contrast
      {112 * 2400 * 7, 7, 14, 65535},      // twice: saturates
      {112 * 12000 * 9, 9, 14, 65535},     // ten times
      {23, 9, 14, 1},                      // quotient 0 gives 1
      {0xFFFFFFFFu, 3, 7, 65535},          // no wrap in the numerator
  };
  for (const auto &c : cases) EXPECT_EQ(signal_level(c.contrast_sum, c.mag_len, 6, c.frame_len), c.level);
}

}  // namespace
}  // namespace trevanix
