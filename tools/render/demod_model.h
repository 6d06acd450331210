// A plain, slow model of how the library demodulates: the conditioning
// filter in closed form, the preamble test, bit slicing and the level.
// Used to find where and how strong a rendered reply will be delivered;
// written from the documented behaviour, independent of the library.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace trevanix::render::model {

// Magnitude window length for a rate: 3, 7, 9 for S = 6, 10, 12.
uint32_t magnitude_window(uint32_t chip_samples);

// The magnitude stream of `samples` (taken to start at stream index 0,
// preceded by mid-scale): M_t = sum over the last W samples of
// |6 * v(t-3) - (v(t-5) + ... + v(t))|, v = sample - 2048.
std::vector<uint32_t> magnitudes(const std::vector<uint16_t> &samples, uint32_t chip_samples);

// Preamble test at position t (first pulse), with the fraction num/den.
bool preamble_passes(const std::vector<uint32_t> &m, std::size_t t, uint32_t chip_samples,
                     uint32_t num, uint32_t den);

// 112 bits sliced from the data chips of a candidate at t.
std::array<uint8_t, 14> slice(const std::vector<uint32_t> &m, std::size_t t, uint32_t chip_samples);

// Level of a candidate at t over `length` bytes (7 or 14), 1..65535.
uint32_t level(const std::vector<uint32_t> &m, std::size_t t, uint32_t chip_samples, uint32_t length);

// The raw contrast sum behind the level, before scaling and saturation.
uint32_t contrast_sum(const std::vector<uint32_t> &m, std::size_t t, uint32_t chip_samples,
                      uint32_t length);

}  // namespace trevanix::render::model
