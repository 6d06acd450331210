// Where, and how strong, the library delivers a rendered reply.
//
// The conditioning filter spreads each pulse over a few samples, several
// neighbouring positions pass the preamble test, and of those repeats the
// library keeps the one with the strongest level (the earlier on equal
// level). So a clean reply whose first preamble pulse starts at stream index
// x is delivered at x + 240 * S + d. The small offset d depends on the rate,
// the pulse's rise and fall, and the carrier's phase at x (with the default
// quarter-rate carrier: on x mod 2); for the default rectangular pulses and
// a carrier phase that is a multiple of pi/2 it does not depend on the
// frame's bits. Once the level saturates (65535, a contrast of about 200
// input units per bit: amplitudes above roughly 200 at S = 6) every repeat
// ties and the earliest position that passes the preamble test wins, which
// also depends on the preamble ratio.
//
// Why d is where it is: a magnitude depends on the last W + 5 input samples
// (W = 3, 7, 9 for S = 6, 10, 12), so a one-chip pulse at x..x + S - 1
// shows in the magnitudes x .. x + S + W + 3, whose middle is
// x + (S + W + 3) / 2 = x + 6, 10, 12. The slicer's contrast is largest when
// it samples every chip there; the quarter-rate carrier makes the
// magnitudes ripple with a period of two samples, and on even x the ripple
// favours the sample before the middle.
//
// Measured against the library with rectangular pulses, carrier phase 0,
// levels below saturation: d = 5, 9, 11 for S = 6, 10, 12 when x is even,
// d = 6, 10, 12 when x is odd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modes_frame.h"
#include "pulse_render.h"

namespace trevanix::render {

// What the library is expected to deliver for one reply.
struct modelled_delivery {
  bool delivered = false;
  uint64_t timestamp = 0;
  uint32_t level = 0;
  std::size_t frame = 0;  // index into the frames the model was given
  uint32_t address = 0;   // the aircraft address delivered with it (model_stream_deliveries)
};

// Runs the demodulation model over a whole stream (taken from stream index
// 0, in one block): every position that passes the preamble test with
// ratio_num / ratio_den and slices into one of `frames` (over that frame's
// length) is decoded, and the decodes are merged as the library merges
// repeats: one within one chip of the queued frame replaces it when its
// level is higher and is dropped otherwise. Exact for replies that need no
// repair, whose addresses are all confirmed (e.g. confirm_level 0, DF 17
// and DF 11 without overlay), when the stream goes to the library in one
// call and is followed by 240 * S further samples. Not modelled: a slicing
// that by chance forms an address/parity format whose residual is a
// confirmed address (the library delivers it; in dense, overlapping scenes
// that happens about once in ten thousand replies).
std::vector<modelled_delivery> model_deliveries(const std::vector<uint16_t> &samples,
                                                uint32_t chip_samples,
                                                const std::vector<modes_frame> &frames,
                                                uint32_t ratio_num = 5, uint32_t ratio_den = 1);

// One adsb_parser_process call of a modelled stream: the next `samples`
// samples of the stream, with the counter first moved by `advance_before`
// (modulo 2^64, as adsb_parser_advance moves it; a value above 2^63 moves
// it back).
struct modelled_call {
  uint32_t samples = 0;
  uint64_t advance_before = 0;
};

// The creation arguments the stream model follows.
struct modelled_parser {
  uint32_t chip_samples = 6;
  uint32_t ratio_num = 5;
  uint32_t ratio_den = 1;
  uint32_t confirm_level = 0;
};

// The documented delivery rule over a stream fed in `calls` (their samples
// add up to the stream's length): each call tests the positions whose whole
// 240 * S window it completes and stamps them from the counter at its start;
// each position that slices into one of `frames` is scored, confirmed and
// queued as the address table and the output queue are documented to do it
// (points per frame, one chip as the repeat window for scoring and for the
// queue's tail, both measured as a signed distance modulo 2^64, so that a
// frame stamped before its reference is a repeat), and each call's queue is
// delivered at its end. Exact for clean DF 11 replies without an
// interrogator code, DF 17-19 and the address/parity formats, when no
// repair is needed (correction level 0), addresses lie in distinct buckets
// and none expires; the same caveat on chance slicings as model_deliveries.
std::vector<modelled_delivery> model_stream_deliveries(const std::vector<uint16_t> &samples,
                                                       const modelled_parser &parser,
                                                       const std::vector<modes_frame> &frames,
                                                       const std::vector<modelled_call> &calls);

// Renders `frame` alone at `first_pulse` with `shape` (no noise) and runs
// the demodulation model over it: every position that passes the preamble
// test with the fraction ratio_num / ratio_den and slices back into the
// frame is a repeat, merged as the library merges them (the stronger level
// replaces the queued one, the queued one stays on equal level, a repeat is
// within one chip of the queued one). Exact for a clean reply that needs no
// repair and lies away from block boundaries; the library's own ratio for a
// threshold comes from its creation.
modelled_delivery model_isolated_delivery(const modes_frame &frame, uint64_t first_pulse,
                                          uint32_t chip_samples, const pulse_shape &shape = {},
                                          uint32_t ratio_num = 5, uint32_t ratio_den = 1);

// d for the rate, the pulse shape and the reply's start (through the carrier
// phase there), from model_isolated_delivery on a reference DF 17.
int32_t timestamp_offset(uint32_t chip_samples, const pulse_shape &shape = {},
                         uint64_t first_pulse = 0);

// x + 240 * S + d, the timestamp delivered for a clean reply whose first
// preamble pulse starts at stream index x.
uint64_t expected_timestamp(uint64_t first_pulse, uint32_t chip_samples,
                            const pulse_shape &shape = {});

}  // namespace trevanix::render
