#include "expected_delivery.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>

#include "demod_model.h"

namespace trevanix::render {

namespace {

// A DF 17 whose bits mix every neighbour pattern (runs of ones and zeros,
// alternations).
modes_frame reference_frame() { return extended_squitter(0x4840D6, 0x202CC371C32CE0ull); }

// A frame stamped `timestamp` repeats one stamped `reference` when it is
// not more than one chip later; "later" read on the 64-bit circle, so that
// the counter may wrap between the two or be moved back by an advance.
bool is_repeat(uint64_t timestamp, uint64_t reference, uint32_t chip_samples) {
  const uint64_t forward = timestamp - reference;
  if (forward >= (uint64_t{1} << 63)) return true;  // earlier than the reference
  return forward <= chip_samples;
}

struct scored_window {
  uint64_t time = 0;
  uint32_t points = 0;
  uint32_t level = 0;
};

bool is_parity_format(unsigned df) { return df == 11 || (df >= 17 && df <= 19); }


// The index of the frame among `frames` that the sliced bytes give over
// its own length, or frames.size() when none does.
std::size_t matching_frame(const std::array<uint8_t, 14> &bytes, const std::vector<modes_frame> &frames) {
  std::size_t f = 0;
  while (f < frames.size() &&
         !std::equal(bytes.begin(), bytes.begin() + frames[f].length, frames[f].bytes.begin())) {
    ++f;
  }
  return f;
}

// Queues a delivery as the output queue does: a repeat of the tail
// replaces it when stronger and is dropped otherwise.
void queue_delivery(std::vector<modelled_delivery> &queue, const modelled_delivery &d, uint32_t chip_samples) {
  if (!queue.empty() && is_repeat(d.timestamp, queue.back().timestamp, chip_samples)) {
    if (d.level > queue.back().level) queue.back() = d;
  } else {
    queue.push_back(d);
  }
}

}  // namespace

std::vector<modelled_delivery> model_deliveries(const std::vector<uint16_t> &samples,
                                                uint32_t chip_samples,
                                                const std::vector<modes_frame> &frames,
                                                uint32_t ratio_num, uint32_t ratio_den) {
  const uint32_t s = chip_samples;
  const std::vector<uint32_t> m = model::magnitudes(samples, s);
  std::vector<modelled_delivery> out;
  for (std::size_t t = 0; t + std::size_t{240} * s <= m.size(); ++t) {
    if (!model::preamble_passes(m, t, s, ratio_num, ratio_den)) continue;
    const std::size_t f = matching_frame(model::slice(m, t, s), frames);
    if (f == frames.size()) continue;
    queue_delivery(out, {true, t + uint64_t{240} * s, model::level(m, t, s, frames[f].length), f}, s);
  }
  return out;
}


std::vector<modelled_delivery> model_stream_deliveries(const std::vector<uint16_t> &samples,
                                                       const modelled_parser &parser,
                                                       const std::vector<modes_frame> &frames,
                                                       const std::vector<modelled_call> &calls) {
  const uint32_t s = parser.chip_samples;
  const uint64_t window = uint64_t{240} * s;
  const uint32_t threshold = 28 * parser.confirm_level;
  const std::vector<uint32_t> m = model::magnitudes(samples, s);
  std::map<uint32_t, uint32_t> scores;  // held addresses and their points
  scored_window last;
  uint64_t counter = 0;
  uint64_t block_start = 0;
  std::vector<modelled_delivery> out;
  for (const modelled_call &call : calls) {
    counter += call.advance_before;
    std::vector<modelled_delivery> queue;
    // Positions whose window ends inside this call's block.
    const uint64_t block_end = block_start + call.samples;
    const uint64_t first = block_start >= window ? block_start - window : 0;
    for (uint64_t x = first; x + window < block_end; ++x) {
      const auto at = static_cast<std::size_t>(x);  // a position of m, which fits size_t
      if (!model::preamble_passes(m, at, s, parser.ratio_num, parser.ratio_den)) continue;
      const std::size_t f = matching_frame(model::slice(m, at, s), frames);
      if (f == frames.size()) continue;
      const modes_frame &frame = frames[f];
      const uint64_t timestamp = counter + (x + window - block_start);
      const uint32_t level = model::level(m, at, s, frame.length);
      const unsigned df = frame.downlink_format();
      uint32_t address = 0;
      if (is_parity_format(df)) {
        address = frame.address_field();
        auto held = scores.try_emplace(address, 0).first;
        const uint32_t points = 8u * frame.length;
        if (held->second < threshold) {
          if (!is_repeat(timestamp, last.time, s)) {
            held->second += points;
          } else if (points > last.points || (points == last.points && level > last.level)) {
            held->second += points - last.points;
          } else {
            continue;  // a repeat that improves nothing leaves the address unconfirmed
          }
          last = {timestamp, points, level};
          if (held->second < threshold) continue;
        }
      } else {
        address = parity_residual(frame);
        const auto held = scores.find(address);
        if (held == scores.end() || held->second < threshold) continue;
      }
      queue_delivery(queue, {true, timestamp, level, f, address}, s);
    }
    out.insert(out.end(), queue.begin(), queue.end());
    counter += call.samples;
    block_start = block_end;
  }
  return out;
}

modelled_delivery model_isolated_delivery(const modes_frame &frame, uint64_t first_pulse,
                                          uint32_t chip_samples, const pulse_shape &shape,
                                          uint32_t ratio_num, uint32_t ratio_den) {
  // Render at a fixed place with the carrier phase the reply meets at
  // first_pulse, so that the model's work does not grow with the index.
  const uint32_t s = chip_samples;
  const uint64_t x = 64 * s;
  pulse_shape local = shape;
  const double cycles = shape.carrier_cycles_per_sample *
                        (static_cast<double>(first_pulse) - static_cast<double>(x));
  local.carrier_phase += 2.0 * std::numbers::pi * (cycles - std::floor(cycles));
  std::vector<float> signal(static_cast<std::size_t>(x + 300 * s), 0.0f);
  add_modes(signal, x, frame, s, local);
  const auto found = model_deliveries(to_samples(signal), s, {frame}, ratio_num, ratio_den);
  if (found.empty()) return {};
  modelled_delivery d = found.front();
  d.timestamp = d.timestamp - x + first_pulse;
  return d;
}

int32_t timestamp_offset(uint32_t chip_samples, const pulse_shape &shape, uint64_t first_pulse) {
  const modelled_delivery d = model_isolated_delivery(reference_frame(), first_pulse, chip_samples, shape);
  if (!d.delivered) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(d.timestamp - first_pulse) -
                              int64_t{240} * chip_samples);
}

uint64_t expected_timestamp(uint64_t first_pulse, uint32_t chip_samples, const pulse_shape &shape) {
  const auto d = static_cast<uint64_t>(
      static_cast<int64_t>(timestamp_offset(chip_samples, shape, first_pulse)));
  return first_pulse + uint64_t{240} * chip_samples + d;
}

}  // namespace trevanix::render
