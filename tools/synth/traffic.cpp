#include "synth/traffic.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "render/pulse_render.h"
#include "render/squitter_fields.h"

namespace trevanix::synth {

namespace {

// Where the receiver stands; any place away from the poles would do.
constexpr double receiver_lat = 51.9;
constexpr double receiver_lon = 4.4;
constexpr double nm_per_deg_lat = 60.0;

std::string make_callsign(random_source &rng) {
  static const char *const airlines[] = {"TRX", "KLM", "EZY", "DLH", "BAW", "RYR", "AFR", "SAS"};
  std::string s = airlines[rng.below(8)];
  const uint32_t flight = 1 + rng.below(9999);
  s += std::to_string(flight);
  return s;
}

unsigned make_squawk(random_source &rng) {
  unsigned code = 0;
  for (int digit = 0; digit < 4; ++digit) code = code * 10 + rng.below(8);
  return code;
}

}  // namespace

std::vector<aircraft> make_fleet(uint32_t count, double min_dbfs, double max_dbfs, random_source &rng) {
  std::vector<aircraft> fleet;
  std::unordered_set<uint32_t> used;
  fleet.reserve(count);
  while (fleet.size() < count) {
    aircraft a{};
    a.address = 1 + rng.below(0xFFFFFE);
    if (!used.insert(a.address).second) continue;
    a.callsign = make_callsign(rng);
    a.squawk = make_squawk(rng);
    a.lat0_deg = receiver_lat + rng.uniform(-1.3, 1.3);
    a.lon0_deg = receiver_lon + rng.uniform(-2.0, 2.0);
    const double speed_kt = rng.uniform(140.0, 520.0);
    const double heading = rng.uniform(0.0, 2.0 * std::numbers::pi);
    a.north_kt = speed_kt * std::cos(heading);
    a.east_kt = speed_kt * std::sin(heading);
    a.altitude0_ft = 2000 + 25 * static_cast<int>(rng.below(1500));
    const uint32_t climb = rng.below(4);  // half level, a quarter each climbing and descending
    a.vertical_rate_fpm = climb < 2 ? 0 : (climb == 2 ? 1 : -1) * 64 * static_cast<int>(5 + rng.below(30));
    a.level_dbfs = rng.uniform(min_dbfs, max_dbfs);
    fleet.push_back(a);
  }
  return fleet;
}

const char *kind_name(message_kind kind) {
  switch (kind) {
    case message_kind::identification: return "identification";
    case message_kind::position: return "position";
    case message_kind::velocity: return "velocity";
    case message_kind::acquisition: return "acquisition";
    case message_kind::reply: return "reply";
    case message_kind::all_call: return "all_call";
    case message_kind::mode_ac: return "mode_ac";
  }
  return "?";
}

double latitude_at(const aircraft &a, double seconds) {
  return a.lat0_deg + a.north_kt * seconds / 3600.0 / nm_per_deg_lat;
}

double longitude_at(const aircraft &a, double seconds) {
  const double nm_per_deg_lon = nm_per_deg_lat * std::cos(a.lat0_deg * std::numbers::pi / 180.0);
  return a.lon0_deg + a.east_kt * seconds / 3600.0 / nm_per_deg_lon;
}

int altitude_at(const aircraft &a, double seconds) {
  const double ft = a.altitude0_ft + a.vertical_rate_fpm * seconds / 60.0;
  return std::clamp(static_cast<int>(std::lround(ft)), -1000, 50175);
}

uint32_t altitude_code(int altitude_ft) {
  const uint32_t n = static_cast<uint32_t>(std::clamp((altitude_ft + 1000 + 12) / 25, 0, 2047));
  // Eleven bits of n around the M bit (kept 0: feet) and the Q bit (1: 25 ft).
  return ((n >> 5) << 7) | (((n >> 4) & 1u) << 5) | 0x10u | (n & 0xFu);
}

uint32_t identity_code(unsigned squawk) {
  // mode_a_pulses puts C1 in bit 0; the ID field sends C1 first (its top bit).
  const uint32_t pulses = render::mode_a_pulses(squawk);
  uint32_t field = 0;
  for (unsigned bit = 0; bit < 13; ++bit)
    if (pulses & (1u << bit)) field |= 1u << (12 - bit);
  return field;
}

render::modes_frame build_frame(const aircraft &a, message_kind kind, double seconds, bool odd_cpr,
                                unsigned reply_df, unsigned interrogator) {
  switch (kind) {
    case message_kind::identification:
      return render::extended_squitter(a.address, render::identification_me(a.callsign, 4, 3));
    case message_kind::position:
      return render::extended_squitter(
          a.address, render::airborne_position_me(latitude_at(a, seconds), longitude_at(a, seconds),
                                                  altitude_at(a, seconds), odd_cpr));
    case message_kind::velocity:
      return render::extended_squitter(
          a.address, render::airborne_velocity_me(static_cast<int>(std::lround(a.east_kt)),
                                                  static_cast<int>(std::lround(a.north_kt)),
                                                  a.vertical_rate_fpm));
    case message_kind::acquisition:
      return render::all_call_reply(a.address, 5, 0);
    case message_kind::all_call:
      return render::all_call_reply(a.address, 5, interrogator);
    case message_kind::reply: {
      // FS 0 (airborne, no alert), DR 0, UM 0, then the altitude or identity.
      const bool identity = reply_df == 5 || reply_df == 21;
      const uint32_t fields = identity ? identity_code(a.squawk) : altitude_code(altitude_at(a, seconds));
      // Comm-B replies carry the identification register.
      const uint64_t mb = render::identification_me(a.callsign, 4, 0);
      return render::address_parity_frame(reply_df, a.address, fields, mb);
    }
    case message_kind::mode_ac:
      break;
  }
  return {};
}

}  // namespace trevanix::synth
