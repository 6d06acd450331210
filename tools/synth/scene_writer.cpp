#include "synth/scene_writer.h"

#include <bit>
#include <cmath>
#include <deque>
#include <numbers>
#include <vector>

#include "render/modes_frame.h"
#include "render/pulse_render.h"
#include "synth/delivery_time.h"
#include "synth/iq_downconvert.h"
#include "synth/random.h"
#include "synth/schedule.h"
#include "synth/traffic.h"
#include "synth/truth_line.h"

namespace trevanix::synth {

namespace {

struct transmission {
  uint64_t first_pulse = 0;
  uint64_t end = 0;  // one past the last sample it keys the carrier
  message_kind kind = message_kind::mode_ac;
  render::modes_frame intended{};
  render::modes_frame sent{};  // intended, with any injected errors
  unsigned errors = 0;
  uint32_t mode_ac_pulses = 0;
  uint32_t address = 0;
  double level_dbfs = 0.0;
  render::pulse_shape shape{};
  bool overlap = false;
};

// Samples a transmission keys the carrier: 16 chips of preamble and two per
// bit for Mode S; F1 to the end of F2 (20.75 us) for Mode A/C.
uint64_t duration_samples(const transmission &t, unsigned s) {
  if (t.kind == message_kind::mode_ac) return static_cast<uint64_t>(std::ceil(20.75 * 2.0 * s));
  return (16u + 2u * t.intended.bit_count()) * uint64_t{s};
}

uint32_t ns_to_samples(double ns, unsigned s) {
  return static_cast<uint32_t>(std::lround(ns * 2.0 * s / 1000.0));
}

void inject_errors(transmission &t, random_source &rng, double error_rate) {
  if (error_rate <= 0.0 || rng.uniform() >= error_rate) return;
  const unsigned bits = t.intended.bit_count();
  const unsigned first = rng.below(bits);
  render::flip_bit(t.sent, first);
  t.errors = 1;
  if (rng.below(2) == 1) {
    unsigned second = rng.below(bits - 1);
    if (second >= first) ++second;
    render::flip_bit(t.sent, second);
    t.errors = 2;
  }
}

bool write_samples(std::FILE *out, std::vector<uint16_t> &samples) {
  if constexpr (std::endian::native == std::endian::big) {
    for (uint16_t &v : samples) v = static_cast<uint16_t>((v >> 8) | (v << 8));
  }
  return std::fwrite(samples.data(), sizeof(uint16_t), samples.size(), out) == samples.size();
}

bool write_bytes(std::FILE *out, const std::vector<uint8_t> &bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

}  // namespace

bool write_scene(const synth_options &o, std::FILE *samples_out, std::FILE *truth_out, scene_totals &totals) {
  const unsigned s = o.chip_samples;
  const double fs = sample_rate_hz(o);
  const uint64_t total = total_samples(o);

  // Independent streams, so that changing one knob (say the error rate)
  // leaves the rest of the scene as it was.
  random_source root(o.seed);
  random_source fleet_rng = root.split();
  random_source schedule_rng = root.split();
  random_source phase_rng = root.split();
  random_source error_rng = root.split();
  const uint64_t noise_seed = root.next();

  const std::vector<aircraft> fleet = make_fleet(o.aircraft, o.min_dbfs, o.max_dbfs, fleet_rng);
  traffic_rates rates;
  rates.replies_per_aircraft = o.replies_rate;
  rates.all_calls_per_aircraft = o.allcall_rate;
  rates.mode_ac = o.modeac_rate;
  rates.min_dbfs = o.min_dbfs;
  rates.max_dbfs = o.max_dbfs;
  scheduler schedule(fleet, rates, schedule_rng);

  render::pulse_shape base_shape;
  base_shape.rise_samples = ns_to_samples(o.rise_ns, s);
  base_shape.fall_samples = ns_to_samples(o.fall_ns, s);
  const double carrier_mhz = o.carrier_mhz < 0 ? s / 2.0 : o.carrier_mhz;
  base_shape.carrier_cycles_per_sample = carrier_mhz / (2.0 * s);
  const preamble_ratio ratio = ratio_for_threshold(o.threshold, s);
  const float noise_rms = static_cast<float>(2048.0 * std::pow(10.0, o.noise_dbfs / 20.0));

  std::deque<transmission> active;  // in order of first pulse
  std::vector<float> signal;
  std::vector<uint16_t> words;
  std::vector<uint8_t> iq_bytes;
  iq_downconverter tuner(iq_rate_supported(s) ? s : 6, base_shape.carrier_cycles_per_sample);
  const bool iq = o.format == sample_format::iq8;
  const uint64_t overlap_margin = s;  // the receiver's filters smear edges by about a chip

  auto retire = [&](const transmission &t) -> bool {
    if (t.kind == message_kind::mode_ac) {
      ++totals.mode_ac_replies;
      return true;
    }
    ++totals.mode_s_frames;
    totals.corrupted_frames += t.errors > 0;
    totals.overlapped_frames += t.overlap;
    if (truth_out == nullptr) return true;
    truth_record r;
    r.intended = t.intended;
    r.sent = t.sent;
    r.address = t.address;
    r.first_pulse = t.first_pulse;
    r.timestamp = delivery_timestamp(t.sent, t.first_pulse, s, t.shape, ratio);
    r.level_dbfs = t.level_dbfs;
    r.errors = t.errors;
    r.overlap = t.overlap;
    r.kind = kind_name(t.kind);
    r.rate_msps = 2 * s;
    const std::string line = format_truth_line(r);
    return std::fwrite(line.data(), 1, line.size(), truth_out) == line.size();
  };

  for (uint64_t chunk_start = 0; chunk_start < total; chunk_start += chunk_samples) {
    const uint64_t chunk_end = std::min<uint64_t>(total, chunk_start + chunk_samples);

    // Admit every transmission that starts in this chunk and ends inside the
    // scene.
    while (schedule.next_time() * fs < static_cast<double>(chunk_end)) {
      const scheduled_event e = schedule.pop();
      transmission t;
      t.first_pulse = static_cast<uint64_t>(e.seconds * fs);
      t.kind = e.kind;
      t.shape = base_shape;
      t.shape.carrier_phase = phase_rng.uniform(0.0, 2.0 * std::numbers::pi);
      if (e.kind == message_kind::mode_ac) {
        t.mode_ac_pulses = render::mode_a_pulses(e.squawk);
        t.level_dbfs = e.level_dbfs;
      } else {
        const aircraft &a = fleet[e.aircraft];
        t.intended = build_frame(a, e.kind, e.seconds, e.odd_cpr, e.reply_df, e.interrogator);
        t.sent = t.intended;
        t.address = a.address;
        t.level_dbfs = a.level_dbfs;
      }
      t.end = t.first_pulse + duration_samples(t, s);
      if (t.end + overlap_margin > total) continue;  // would be cut off by the scene's end
      if (t.kind != message_kind::mode_ac) inject_errors(t, error_rng, o.error_rate);
      t.shape.amplitude = render::amplitude_from_dbfs(t.level_dbfs);
      for (transmission &other : active) {
        if (other.end + overlap_margin > t.first_pulse) {
          other.overlap = true;
          t.overlap = true;
        }
      }
      active.push_back(t);
    }

    signal.assign(chunk_end - chunk_start, 0.0f);
    for (const transmission &t : active) {
      if (t.end + overlap_margin <= chunk_start || t.first_pulse >= chunk_end) continue;
      if (t.kind == message_kind::mode_ac)
        render::add_mode_ac(signal, t.first_pulse, t.mode_ac_pulses, s, t.shape, chunk_start);
      else
        render::add_modes(signal, t.first_pulse, t.sent, s, t.shape, chunk_start);
    }
    // Far below one converter step the noise would round away anyway. Each
    // chunk's noise seed is hashed from its number, so that no two chunks
    // draw from neighbouring generator states.
    if (noise_rms > 1e-3f)
      render::add_noise(signal, noise_rms, random_source(noise_seed + chunk_start / chunk_samples).next());
    if (iq) {
      // Tuned from the unquantised signal: the 8-bit converter sits after
      // the tuner's mixer and filter.
      iq_bytes.clear();
      tuner.push(signal, iq_bytes);
      if (chunk_end == total) tuner.finish(iq_bytes);
      if (!write_bytes(samples_out, iq_bytes)) return false;
    } else {
      words = render::to_samples(signal);
      if (!write_samples(samples_out, words)) return false;
    }
    totals.samples += signal.size();

    // Everything that ended before this chunk's end is final: later
    // transmissions start at or after it.
    while (!active.empty() && active.front().end + overlap_margin <= chunk_end) {
      if (!retire(active.front())) return false;
      active.pop_front();
    }
  }
  // Nothing is left: a transmission is admitted only when it ends inside the
  // scene, so the last chunk retires all.
  return true;
}

}  // namespace trevanix::synth
