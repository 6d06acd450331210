// The frame renderer the end-to-end tests and scenes are built on: frames
// against real transmissions, parity properties, and the rendered pulses.
#include <gtest/gtest.h>

#include <cmath>

#include "trevanix_render.h"

namespace trevanix::render {
namespace {

// The shift brings the field's last bit to bit 0 and the mask drops what precedes it: first 38,
// width 9 shifts by 10 and keeps nine bits. The field must end by bit 56, or the unsigned shift
// count wraps.
uint64_t field(uint64_t me, unsigned first, unsigned width) {  // ME bits counted from 1, as on the air
  return (me >> (56 - (first - 1) - width)) & ((uint64_t{1} << width) - 1);
}

TEST(render_frames, builders_reproduce_real_squitters) {
  EXPECT_EQ(to_hex(extended_squitter(0x4840D6, identification_me("klm1023"))), "8d4840d6202cc371c32ce0576098");
  EXPECT_EQ(to_hex(extended_squitter(0x40621D, airborne_position_me(52.25720, 3.91937, 38000, false))),
            "8d40621d58c382d690c8ac2863a7");
  const cpr_pair odd = cpr_encode_airborne(52.26578, 3.93891, true);
  EXPECT_EQ(odd.lat, 74158u);
  EXPECT_EQ(odd.lon, 50194u);
}

TEST(render_frames, velocity_fields) {
  // All three rates are negative, so each direction bit must be 1 while the field beside it holds
  // the magnitude plus one, not a two's complement number; 159 is stored as 160.
  const uint64_t me = airborne_velocity_me(-8, -159, -832);
  EXPECT_EQ(field(me, 1, 5), 19u);
  EXPECT_EQ(field(me, 6, 3), 1u);
  EXPECT_EQ(field(me, 14, 1), 1u);   // west
  EXPECT_EQ(field(me, 15, 10), 9u);  // 8 kt + 1
  EXPECT_EQ(field(me, 25, 1), 1u);   // south
  EXPECT_EQ(field(me, 26, 10), 160u);
  EXPECT_EQ(field(me, 37, 1), 1u);   // down
  EXPECT_EQ(field(me, 38, 9), 14u);  // 832 / 64 + 1
}

TEST(render_frames, parity_carries_what_each_format_overlays) {
  EXPECT_EQ(parity_residual(extended_squitter(0xABCDEF, 0x123456789ABCDEull)), 0u);
  EXPECT_EQ(parity_residual(all_call_reply(0xABCDEF, 5, 0)), 0u);
  // The all-call reply overlays its last argument on the parity, so 79 comes back as the residual.
  EXPECT_EQ(parity_residual(all_call_reply(0xABCDEF, 5, 79)), 79u);
  for (const unsigned df : {0u, 4u, 5u, 16u, 20u, 21u, 24u, 31u}) {
    const modes_frame f = address_parity_frame(df, 0x3C6589, 0x5A5A5A5, 0x0123456789ABCDull);
    // Formats from 16 up have the top bit of the five-bit format number set, which marks a 14-byte
    // frame.
    EXPECT_EQ(f.length, df < 16 ? 7 : 14) << df;
    EXPECT_EQ(f.downlink_format(), df);
    EXPECT_EQ(parity_residual(f), 0x3C6589u) << df;
  }
}

TEST(render_frames, one_wrong_parity_bit_shows_as_its_power_of_two) {
  for (const modes_frame clean : {extended_squitter(0x4840D6, 0x202CC371C32CE0ull), all_call_reply(0x4840D6)}) {
    for (unsigned k = 0; k < 24; ++k) {
      modes_frame f = clean;
      // flip_bit counts from 0 at the start of the frame, so the parity field is bits 88 to 111 of
      // the long frame and 32 to 55 of the short one; k = 0 is its top bit and leaves 1 << 23.
      flip_bit(f, clean.bit_count() - 24 + k);
      EXPECT_EQ(parity_residual(f), 1u << (23 - k));
    }
  }
  // Linearity: two wrong data bits give the XOR of their residuals.
  const modes_frame clean = extended_squitter(0x4840D6, 0x202CC371C32CE0ull);
  modes_frame a = clean, b = clean, ab = clean;
  flip_bit(a, 10);
  flip_bit(b, 70);
  flip_bit(ab, 10);
  flip_bit(ab, 70);
  EXPECT_EQ(parity_residual(ab), parity_residual(a) ^ parity_residual(b));
  // Without this, a residual blind to data bits would pass the XOR check as 0 == 0 ^ 0.
  EXPECT_NE(parity_residual(a), 0u);
}

TEST(render_frames, hex_round_trip_and_refusals) {
  const modes_frame f = all_call_reply(0x71BE13, 5, 3);
  EXPECT_EQ(from_hex(to_hex(f)), f);
  EXPECT_EQ(from_hex("8D4840D6202CC371C32CE0576098")->address_field(), 0x4840D6u);
  EXPECT_FALSE(from_hex("8d4840d6"));
  EXPECT_FALSE(from_hex("8d4840d6202cc371c32ce057609g"));
}

TEST(render_signal, pulses_sit_in_the_chips_of_the_preamble_and_bits) {
  const uint32_t s = 10;
  const modes_frame f = all_call_reply(0x4840D6);
  std::vector<float> signal(200 * s, 0.0f);
  add_modes(signal, 0, f, s, {.amplitude = 100.0f});
  const auto pulsed = [&](unsigned chip) {
    float peak = 0.0f;
    for (uint32_t i = 0; i < s; ++i) peak = std::max(peak, std::fabs(signal[chip * s + i]));
    return peak > 99.0f;
  };
  for (unsigned c = 0; c < 16; ++c) EXPECT_EQ(pulsed(c), c == 0 || c == 2 || c == 7 || c == 9) << c;
  for (unsigned k = 0; k < 56; ++k) {
    const bool one = ((static_cast<unsigned>(f.bytes[k / 8]) >> (7 - k % 8)) & 1u) != 0;
    // A 1 pulses in the first half of its bit and a 0 in the second; checking both halves also
    // catches a bit with two pulses or none.
    EXPECT_EQ(pulsed(16 + 2 * k), one) << k;
    EXPECT_EQ(pulsed(17 + 2 * k), !one) << k;
  }
  for (unsigned c = 16 + 112; c < 200; ++c) EXPECT_FALSE(pulsed(c)) << c;
}

TEST(render_signal, carrier_follows_the_stream_index_across_chunks) {
  const modes_frame f = extended_squitter(0x4840D6, 0x202CC371C32CE0ull);
  const pulse_shape shape{.amplitude = 300.0f, .rise_samples = 2, .fall_samples = 1, .carrier_phase = 0.4};
  std::vector<float> whole(3000, 0.0f), first(1234, 0.0f), second(3000 - 1234, 0.0f);
  add_modes(whole, 77, f, 12, shape);
  add_modes(first, 77, f, 12, shape, 0);
  // The last argument is the stream index of the buffer's first sample. The frame runs for 2880
  // samples from 77, so the cut at 1234 falls inside it, and exact equality needs pulse edges and
  // carrier to follow the stream index, not the buffer.
  add_modes(second, 77, f, 12, shape, 1234);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(first, whole);
}

TEST(render_signal, mode_ac_reply_has_its_framing_and_code_pulses) {
  // The code is passed as decimal digits. Bit n stands for the pulse (n + 1) * 1.45 us after the
  // first framing pulse, which is why 1 << 3 is looked for at 4 * 29 below.
  EXPECT_EQ(mode_a_pulses(7700), (1u << 1) | (1u << 3) | (1u << 5) | (1u << 7) | (1u << 9) | (1u << 11));
  EXPECT_EQ(mode_a_pulses(0), 0u);
  const uint32_t s = 10;  // 20 samples per us: 1.45 us = 29 samples, pulses 9 wide
  std::vector<float> signal(600, 0.0f);
  add_mode_ac(signal, 0, 1u << 3, s, {.amplitude = 100.0f, .carrier_phase = 0.3});
  const auto energy = [&](std::size_t from, std::size_t n) {
    float e = 0.0f;
    for (std::size_t i = from; i < from + n; ++i) e += std::fabs(signal[i]);
    return e;
  };
  EXPECT_GT(energy(0, 9), 0.0f);
  EXPECT_GT(energy(4 * 29, 9), 0.0f);  // A2 at 4 * 1.45 us
  // The three empty code positions before A2, samples 29 to 115, must stay exactly zero.
  EXPECT_EQ(energy(29, 29 * 3), 0.0f);
  EXPECT_GT(energy(406, 9), 0.0f);  // F2 at 20.3 us
  EXPECT_EQ(energy(415, 185), 0.0f);
}

TEST(render_signal, noise_is_deterministic_with_the_asked_spread) {
  std::vector<float> a(200000, 0.0f), b(200000, 0.0f), c(200000, 0.0f);
  add_noise(a, 5.0f, 9);
  add_noise(b, 5.0f, 9);
  add_noise(c, 5.0f, 10);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  double sum = 0, squares = 0;
  for (float v : a) {
    sum += v;
    squares += double{v} * v;
  }
  const auto n = static_cast<double>(a.size());
  // The mean of 200000 samples with spread 5 has a standard error near 0.011, so 0.05 leaves over
  // four of them.
  EXPECT_NEAR(sum / n, 0.0, 0.05);
  EXPECT_NEAR(std::sqrt(squares / n), 5.0, 0.05);
}

TEST(render_signal, samples_round_around_mid_scale_and_clamp) {
  // The sum with 2048 is rounded, not truncated: 2048.6 gives 2049 and 2047.4 gives 2047. Results
  // outside 0 to 4095 are clamped.
  EXPECT_EQ(to_samples({0.0f, 0.6f, -0.6f, 2047.0f, 5000.0f, -2048.0f, -9000.0f}),
            (std::vector<uint16_t>{2048, 2049, 2047, 4095, 4095, 0, 0}));
  EXPECT_FLOAT_EQ(amplitude_from_dbfs(0.0), 2048.0f);
  EXPECT_NEAR(amplitude_from_dbfs(-20.0), 204.8f, 1e-3);
}

TEST(render_delivery, documented_offsets_for_rectangular_pulses) {
  struct row {
    uint32_t s;
    int32_t even, odd;
  };
  for (const row r : {row{6, 5, 6}, row{10, 9, 10}, row{12, 11, 12}}) {
    // The offset depends on whether the first pulse falls on an even or odd sample. For S = 6 and
    // 1001 the expected timestamp is 1001 + 1440 + 6 = 2447.
    EXPECT_EQ(timestamp_offset(r.s, {}, 1000), r.even) << r.s;
    EXPECT_EQ(timestamp_offset(r.s, {}, 1001), r.odd) << r.s;
    EXPECT_EQ(expected_timestamp(1001, r.s), 1001 + 240u * r.s + static_cast<uint32_t>(r.odd));
  }
}

}  // namespace
}  // namespace trevanix::render
