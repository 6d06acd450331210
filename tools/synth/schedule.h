// When each transmission of a scene goes out. Every aircraft runs a few
// independent streams (identification, position, velocity, DF 11 squitter,
// replies, all-call replies) with jittered or Poisson gaps; the scene adds one Poisson stream
// of Mode A/C replies. Events come out in time order, one at a time, so a
// scene of any length needs memory only for its aircraft.
#pragma once

#include <cstdint>
#include <queue>
#include <vector>

#include "random.h"
#include "traffic.h"

namespace trevanix::synth {

struct traffic_rates {
  double replies_per_aircraft = 1.0;  // per second
  double all_calls_per_aircraft = 0.0;  // DF 11 all-call replies per second
  double mode_ac = 0.0;               // per second, whole scene
  double min_dbfs = -30.0;            // Mode A/C levels are drawn in this range
  double max_dbfs = -6.0;
};

struct scheduled_event {
  double seconds = 0.0;       // start of the first pulse after the scene's start
  uint32_t aircraft = 0;      // index in the fleet (not for mode_ac)
  message_kind kind = message_kind::mode_ac;
  bool odd_cpr = false;       // position: CPR format
  unsigned reply_df = 0;      // reply: 4, 5, 20 or 21
  unsigned interrogator = 0;  // all_call: interrogator code overlay, 1..79
  unsigned squawk = 0;        // mode_ac: the code sent
  double level_dbfs = 0.0;    // mode_ac: its level
};

class scheduler {
 public:
  scheduler(const std::vector<aircraft> &fleet, const traffic_rates &rates, random_source rng);

  // Start time of the next event.
  double next_time() const { return queue_.top().seconds; }
  // The next event in time order; equal times go by stream number.
  scheduled_event pop();

 private:
  struct pending {
    double seconds;
    uint32_t stream;
    bool operator>(const pending &other) const {
      return seconds != other.seconds ? seconds > other.seconds : stream > other.stream;
    }
  };
  static constexpr uint32_t streams_per_aircraft = 6;

  double gap(uint32_t stream);

  const std::vector<aircraft> &fleet_;
  traffic_rates rates_;
  random_source rng_;
  std::vector<uint8_t> odd_next_;  // per aircraft: the next position is odd
  std::priority_queue<pending, std::vector<pending>, std::greater<pending>> queue_;
};

}  // namespace trevanix::synth
