// Shared expectations of the end-to-end tests: the rates, some replies, and
// comparison of what the host received with the demodulation model.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "receiver.h"

namespace trevanix::test {

inline void PrintTo(const delivery &d, std::ostream *os) {
  *os << render::to_hex(frame_of(d)) << " address " << std::hex << d.address << std::dec << " level "
      << d.level << " at " << d.timestamp;
}

inline const std::vector<uint8_t> detector_rates = {6, 10, 12};

inline std::string rate_name(const ::testing::TestParamInfo<uint8_t> &info) {
  std::string name = std::to_string(info.param);
  name.insert(name.begin(), 'S');
  return name;
}

// A few replies of the kinds an airport receiver hears.
inline std::vector<render::modes_frame> sample_squitters() {
  using namespace render;
  return {
      extended_squitter(0x4840D6, identification_me("KLM1023")),
      extended_squitter(0x40621D, airborne_position_me(52.2572, 3.9190, 38000, false)),
      extended_squitter(0x40621D, airborne_position_me(52.2659, 3.9389, 38000, true)),
      extended_squitter(0xA05F21, airborne_velocity_me(-159, 262, -832)),
      all_call_reply(0x3C6589, 5, 0),
      extended_squitter(0x71BE13, airborne_velocity_me(400, -12, 1024), 0, 18),
  };
}

// Each delivery equals the model's: bytes of the frame it decoded,
// the announced address, timestamp and level.
inline void expect_as_modelled(const std::vector<delivery> &got,
                               const std::vector<render::modelled_delivery> &model,
                               const std::vector<render::modes_frame> &frames) {
  ASSERT_EQ(got.size(), model.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "delivery " << i);
    const render::modes_frame &f = frames[model[i].frame];
    EXPECT_EQ(render::to_hex(frame_of(got[i])), render::to_hex(f));
    EXPECT_EQ(got[i].address, f.address_field());
    EXPECT_EQ(got[i].timestamp, model[i].timestamp);
    EXPECT_EQ(got[i].level, model[i].level);
  }
}

}  // namespace trevanix::test
