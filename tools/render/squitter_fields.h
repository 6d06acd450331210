// The 56-bit ME field of a few extended squitter messages, packed as the
// low 56 bits of a uint64 (bit 55 = first ME bit on the air).
#pragma once

#include <cstdint>
#include <string_view>

namespace trevanix::render {

// Aircraft identification (type code 1..4, default 4 = category set A):
// up to 8 characters of A-Z, 0-9 and space; lower case is folded, other
// characters become spaces, short callsigns are padded with spaces.
uint64_t identification_me(std::string_view callsign, unsigned type_code = 4,
                           unsigned category = 0);

// 17-bit airborne CPR encoding of a position, even (odd = false) or odd.
struct cpr_pair {
  uint32_t lat;  // 0 .. 2^17 - 1
  uint32_t lon;
};
cpr_pair cpr_encode_airborne(double lat_deg, double lon_deg, bool odd);

// Airborne position with barometric altitude (type code 9..18, default 11),
// altitude in feet coded in 25 ft steps (Q bit set), -1000 .. 50175 ft.
uint64_t airborne_position_me(double lat_deg, double lon_deg, int altitude_ft, bool odd,
                              unsigned type_code = 11);

// Airborne velocity, subtype 1 (ground speed): east and north components in
// knots (sign gives the direction, 0..1022 kt each) and the vertical rate in
// ft/min (64 ft/min steps, barometric source).
uint64_t airborne_velocity_me(int east_kt, int north_kt, int vertical_rate_fpm);

}  // namespace trevanix::render
