/*
 * Produces a scene's transmissions in time order from a heap that holds at most one pending event
 * per stream. Streams are numbered aircraft by aircraft, six each, with the scene-wide Mode A/C
 * stream last. The constructor queues the first events; pop() then takes the earliest, fills in
 * its random details and queues that stream's next one. All draws share one generator, so changing
 * their number or order changes the scene a seed gives.
 */
#include "synth/schedule.h"

#include <algorithm>
#include <limits>

namespace trevanix::synth {

namespace {

constexpr double never = std::numeric_limits<double>::infinity();

// Streams of one aircraft, in this order.
constexpr message_kind aircraft_streams[] = {message_kind::identification, message_kind::position,
                                             message_kind::velocity, message_kind::acquisition,
                                             message_kind::reply, message_kind::all_call};
// The first streams are squitters, sent unprompted; the rest answer ground
// stations.
constexpr uint32_t squitter_streams = 4;

}  // namespace

// Seconds until the stream's next event, or `never` when its rate is zero. With 10 aircraft,
// stream 60 is Mode A/C and stream 27 is aircraft 4 (27 / 6), index 3, acquisition. A Mode A/C
// rate of 20 gives a mean gap of 0.05 s.
double scheduler::gap(uint32_t stream) {
  if (stream == fleet_.size() * streams_per_aircraft)
    return rates_.mode_ac > 0 ? rng_.exponential(1.0 / rates_.mode_ac) : never;
  // Jittered periods: position and velocity 2.5 a second each, identification
  // and the DF 11 squitter about once a second.
  switch (aircraft_streams[stream % streams_per_aircraft]) {
    case message_kind::position:
    case message_kind::velocity:
      return rng_.uniform(0.3, 0.5);
    case message_kind::identification:
    case message_kind::acquisition:
      return rng_.uniform(0.8, 1.2);
    case message_kind::reply:
      return rates_.replies_per_aircraft > 0 ? rng_.exponential(1.0 / rates_.replies_per_aircraft) : never;
    case message_kind::all_call:
      return rates_.all_calls_per_aircraft > 0 ? rng_.exponential(1.0 / rates_.all_calls_per_aircraft) : never;
    case message_kind::mode_ac:
      break;
  }
  return never;
}

// Only a reference to `fleet` is kept, so the vector must outlive the scheduler and keep its size,
// which fixes the stream numbers.
scheduler::scheduler(const std::vector<aircraft> &fleet, const traffic_rates &rates, random_source rng)
    : fleet_(fleet), rates_(rates), rng_(rng), odd_next_(fleet.size(), 0) {
  for (uint32_t a = 0; a < fleet.size(); ++a) {
    const uint32_t base = a * streams_per_aircraft;
    double first_squitter = never;
    for (uint32_t s = 0; s < squitter_streams; ++s) {
      // A random phase within one period.
      const double start = gap(base + s) * rng_.uniform();
      first_squitter = std::min(first_squitter, start);
      queue_.push({start, base + s});
      if (s == 1) odd_next_[a] = static_cast<uint8_t>(rng_.below(2));
    }
    // A ground station interrogates only what it has heard.
    for (uint32_t s = squitter_streams; s < streams_per_aircraft; ++s) {
      const double reply_start = first_squitter + gap(base + s);
      if (reply_start < never) queue_.push({reply_start, base + s});
    }
  }
  const uint32_t mode_ac_stream = static_cast<uint32_t>(fleet.size()) * streams_per_aircraft;
  // Queued even when its time is infinite: with no aircraft and no Mode A/C the queue would
  // otherwise be empty, and next_time() reads its top unchecked.
  queue_.push({gap(mode_ac_stream), mode_ac_stream});
}

scheduled_event scheduler::pop() {
  const pending p = queue_.top();
  queue_.pop();
  scheduled_event e;
  e.seconds = p.seconds;
  const uint32_t mode_ac_stream = static_cast<uint32_t>(fleet_.size()) * streams_per_aircraft;
  if (p.stream == mode_ac_stream) {
    e.kind = message_kind::mode_ac;
    // Digits run 0 to 7 but are packed in decimal: draws 1, 2, 0, 0 give 1200.
    for (int digit = 0; digit < 4; ++digit) e.squawk = e.squawk * 10 + rng_.below(8);
    e.level_dbfs = rng_.uniform(rates_.min_dbfs, rates_.max_dbfs);
  } else {
    e.aircraft = p.stream / streams_per_aircraft;
    e.kind = aircraft_streams[p.stream % streams_per_aircraft];
    if (e.kind == message_kind::position) {
      e.odd_cpr = odd_next_[e.aircraft] != 0;
      odd_next_[e.aircraft] ^= 1;
    } else if (e.kind == message_kind::reply) {
      static constexpr unsigned formats[] = {4, 5, 20, 21};
      e.reply_df = formats[rng_.below(4)];
    } else if (e.kind == message_kind::all_call) {
      e.interrogator = 1 + rng_.below(79);
    }
  }
  // Gaps are never negative and count from this event's own time, so a queued event cannot precede
  // one already returned.
  const double next = p.seconds + gap(p.stream);
  if (next < never) queue_.push({next, p.stream});
  return e;
}

}  // namespace trevanix::synth
