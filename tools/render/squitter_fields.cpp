/*
 * Message fields are scaled to integers and appended one after another to a 56-bit value, which
 * extended_squitter can place in a frame. The order of the put calls is the order on the air, and
 * their widths must add up to 56, or every field lands in the wrong place. A position is first
 * reduced to two 17-bit numbers, where the longitude step depends on the latitude as encoded.
 */
#include "squitter_fields.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trevanix::render {

namespace {

// Appends `width` bits of `value` below what is already packed.
struct bit_packer {
  uint64_t bits = 0;
  void put(unsigned width, uint64_t value) {
    // Masking keeps an oversized value from spilling into the fields before it. The width must
    // stay below 64 for the shift to be defined.
    bits = (bits << width) | (value & ((uint64_t{1} << width) - 1));
  }
};

unsigned character_code(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 1);
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 48);
  return 32;  // space
}

// Number of longitude zones at a latitude, for the 15 latitude zones of
// airborne CPR.
int longitude_zones(double lat_deg) {
  const double lat = std::fabs(lat_deg);
  // The formula would come to 60 here, as acos returns pi / 30. Above 87 degrees its argument
  // falls below -1, where acos has no result.
  if (lat == 0.0) return 59;
  if (lat == 87.0) return 2;
  if (lat > 87.0) return 1;
  constexpr double nz = 15.0;
  const double pi = std::numbers::pi;
  const double a = 1.0 - std::cos(pi / (2.0 * nz));
  const double c = std::cos(pi / 180.0 * lat);
  return static_cast<int>(std::floor(2.0 * pi / std::acos(1.0 - a / (c * c))));
}

// Rounds down rather than towards zero, so southern and western positions stay in 0..m: -10 mod 6
// gives 2.
double positive_mod(double x, double m) { return x - m * std::floor(x / m); }

}  // namespace

uint64_t identification_me(std::string_view callsign, unsigned type_code, unsigned category) {
  bit_packer p;
  p.put(5, type_code);
  p.put(3, category);
  for (std::size_t i = 0; i < 8; ++i) p.put(6, i < callsign.size() ? character_code(callsign[i]) : 32);
  return p.bits;
}

cpr_pair cpr_encode_airborne(double lat_deg, double lon_deg, bool odd) {
  constexpr double scale = 131072.0;  // 2^17
  const double dlat = 360.0 / (odd ? 59.0 : 60.0);
  const double yz = std::floor(scale * positive_mod(lat_deg, dlat) / dlat + 0.5);
  // The zone count uses the rounded latitude, not the input, so that near a zone border it matches
  // what a receiver derives from the message.
  const double rlat = dlat * (yz / scale + std::floor(lat_deg / dlat));
  // The odd encoding has one zone less; the lower bound avoids a division by zero near the poles.
  const int zones = std::max(longitude_zones(rlat) - (odd ? 1 : 0), 1);
  const double dlon = 360.0 / zones;
  const double xz = std::floor(scale * positive_mod(lon_deg, dlon) / dlon + 0.5);
  // Rounding can reach 131072, one past the range; the mask wraps it to 0, the start of the next
  // zone.
  return {static_cast<uint32_t>(static_cast<int64_t>(yz) & 0x1FFFF),
          static_cast<uint32_t>(static_cast<int64_t>(xz) & 0x1FFFF)};
}

uint64_t airborne_position_me(double lat_deg, double lon_deg, int altitude_ft, bool odd,
                              unsigned type_code) {
  const int steps = std::clamp((altitude_ft + 1000) / 25, 0, 2047);
  const auto n = static_cast<uint32_t>(steps);
  // Splits the step count around the Q bit: 10000 ft is step 440 (0x1B8), whose upper part becomes
  // 0x360 and lower part 0x8, giving 0x378.
  const uint32_t altitude_code = ((n & 0x7F0u) << 1) | 0x10u | (n & 0x0Fu);  // Q bit set
  const cpr_pair cpr = cpr_encode_airborne(lat_deg, lon_deg, odd);
  bit_packer p;
  p.put(5, type_code);
  p.put(2, 0);  // surveillance status
  p.put(1, 0);  // single antenna / NIC supplement
  p.put(12, altitude_code);
  p.put(1, 0);  // time not synchronised
  p.put(1, odd ? 1u : 0u);
  p.put(17, cpr.lat);
  p.put(17, cpr.lon);
  return p.bits;
}

uint64_t airborne_velocity_me(int east_kt, int north_kt, int vertical_rate_fpm) {
  const auto component = [](int v) {
    // Code 0 means no information, so 0 kt is sent as 1 and the cap of 1022 gives 1023, the most
    // that 10 bits hold.
    return static_cast<uint64_t>(std::min(std::abs(v), 1022) + 1);
  };
  // Rounded to the nearest 64 ft/min, with the same shift by one: 1000 gives 16 steps and code 17.
  // The cap keeps it within 9 bits.
  const auto rate = static_cast<uint64_t>(std::min((std::abs(vertical_rate_fpm) + 32) / 64, 510) + 1);
  bit_packer p;
  p.put(5, 19);
  p.put(3, 1);  // subtype 1: ground speed, subsonic
  p.put(1, 0);  // intent change
  p.put(1, 0);  // IFR capability
  p.put(3, 0);  // navigation uncertainty
  p.put(1, east_kt < 0 ? 1u : 0u);
  p.put(10, component(east_kt));
  p.put(1, north_kt < 0 ? 1u : 0u);
  p.put(10, component(north_kt));
  p.put(1, 1);  // barometric vertical rate
  p.put(1, vertical_rate_fpm < 0 ? 1u : 0u);
  p.put(9, rate);
  // Zero fields still have to be put: without these last ten bits all the others would sit too
  // low.
  p.put(2, 0);
  p.put(1, 0);
  p.put(7, 0);  // no altitude difference
  return p.bits;
}

}  // namespace trevanix::render
