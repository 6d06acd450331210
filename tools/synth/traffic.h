// The aircraft of a scene and the frames they send: who they are, where they
// fly, and what each kind of transmission carries at a given time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "random.h"
#include "render/modes_frame.h"

namespace trevanix::synth {

struct aircraft {
  uint32_t address;     // 24 bits, nonzero, unique in the scene
  std::string callsign;
  unsigned squawk;      // four octal digits written in decimal
  double lat0_deg, lon0_deg;  // position at time 0
  double north_kt, east_kt;
  int altitude0_ft;
  int vertical_rate_fpm;
  double level_dbfs;    // peak carrier level of everything it sends
};

// Aircraft spread within about 150 km of a receiver, at levels uniform in dB
// between min_dbfs and max_dbfs.
std::vector<aircraft> make_fleet(uint32_t count, double min_dbfs, double max_dbfs, random_source &rng);

// What a transmission is, for scheduling and for the truth file.
enum class message_kind : uint8_t {
  identification,  // DF 17, type code 4
  position,        // DF 17, airborne position, CPR even/odd alternating
  velocity,        // DF 17, airborne velocity
  acquisition,     // DF 11 squitter, no interrogator code
  reply,           // DF 4, 5, 20 or 21, parity overlaid with the address
  all_call,        // DF 11 reply to an all-call, parity overlaid with an interrogator code
  mode_ac,         // Mode A/C reply, interference only
};
const char *kind_name(message_kind kind);

// Position at `seconds` after the scene's start.
double latitude_at(const aircraft &a, double seconds);
double longitude_at(const aircraft &a, double seconds);
int altitude_at(const aircraft &a, double seconds);

// The frame an aircraft sends for `kind` (not mode_ac) at `seconds`.
// odd_cpr picks the CPR format of a position; reply_df (4, 5, 20 or 21) the
// reply format; interrogator (1..79) the code an all-call reply carries.
render::modes_frame build_frame(const aircraft &a, message_kind kind, double seconds, bool odd_cpr,
                                unsigned reply_df, unsigned interrogator = 0);

// Mode S altitude code (13 bits, 25 ft steps, Q bit set) and identity code
// (13 bits, C1 first) as carried by DF 4/20 and DF 5/21.
uint32_t altitude_code(int altitude_ft);
uint32_t identity_code(unsigned squawk);

}  // namespace trevanix::synth
