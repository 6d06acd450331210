#include "receiver.h"

#include <algorithm>

namespace trevanix::test {

uint32_t default_ratio_num(uint32_t chip_samples) { return chip_samples == 6 ? 6 : 5; }

receiver::receiver(const parser_config &config) : chip_samples_(config.chip_samples) {
  parser_ = adsb_parser_create(config.chip_samples, config.timeout_s, config.correction_level,
                               config.preamble_threshold, config.confirm_level, config.accept_weak,
                               config.with_callback ? &receiver::on_frame : nullptr, this);
}

receiver::~receiver() { adsb_parser_delete(parser_); }

void TREVANIX_CALL receiver::on_frame(const uint8_t *data, uint8_t length, uint32_t address,
                                      uint16_t level, uint64_t timestamp, void *user_data) {
  auto *self = static_cast<receiver *>(user_data);
  self->deliveries.push_back({std::vector<uint8_t>(data, data + length), length, address, level, timestamp,
                              adsb_parser_get_timestamp(self->parser_)});
}

void receiver::process(std::span<const uint16_t> samples) {
  adsb_parser_process(parser_, samples.data(), static_cast<uint32_t>(samples.size()));
}

void receiver::process_in_blocks(std::span<const uint16_t> samples, std::span<const uint32_t> sizes) {
  std::size_t at = 0;
  for (std::size_t i = 0; at < samples.size(); ++i) {
    const std::size_t n = std::min<std::size_t>(sizes[i % sizes.size()], samples.size() - at);
    process(samples.subspan(at, n));
    at += n;
  }
}

void receiver::process_silence(uint64_t count, uint32_t block) {
  const std::vector<uint16_t> quiet(block, 2048);
  while (count > 0) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, block));
    process(std::span(quiet).first(n));
    count -= n;
  }
}

void receiver::flush() { process_silence(uint64_t{240} * chip_samples_, 240 * chip_samples_); }

std::vector<placed_reply> spaced_replies(uint32_t chip_samples, const std::vector<render::modes_frame> &frames,
                                         const render::pulse_shape &shape, uint64_t spacing) {
  if (spacing == 0) spacing = uint64_t{300} * chip_samples;
  std::vector<placed_reply> out;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    out.push_back({frames[i], uint64_t{100} * chip_samples + i * spacing, shape});
  }
  return out;
}

std::vector<uint16_t> render_stream(uint32_t chip_samples, const std::vector<placed_reply> &replies,
                                    std::size_t length, float noise_rms, uint64_t seed) {
  uint64_t end = 0;
  for (const auto &r : replies) end = std::max(end, r.first_pulse + uint64_t{480} * chip_samples);
  std::vector<float> signal(std::max<std::size_t>(length, static_cast<std::size_t>(end)), 0.0f);
  for (const auto &r : replies) render::add_modes(signal, r.first_pulse, r.frame, chip_samples, r.shape);
  if (noise_rms > 0.0f) render::add_noise(signal, noise_rms, seed);
  return render::to_samples(signal);
}

std::vector<render::modes_frame> frames_of(const std::vector<placed_reply> &replies) {
  std::vector<render::modes_frame> out;
  for (const auto &r : replies) out.push_back(r.frame);
  return out;
}

render::modes_frame frame_of(const delivery &d) {
  render::modes_frame f;
  f.length = d.length;
  std::copy_n(d.data.begin(), std::min<std::size_t>(d.data.size(), f.bytes.size()), f.bytes.begin());
  return f;
}

}  // namespace trevanix::test
