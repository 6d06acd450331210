/*
 * Pairs deliveries with sent frames and turns the pairs into counts in two passes. The first walks
 * the deliveries in the order given, searches a timestamp-sorted index of the sent frames, and
 * marks the nearest unmatched one of equal hex. The second walks the sent frames and reads those
 * marks to count found and repaired frames, so it must run after the first.
 */
#include "score/match.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace trevanix::score {

namespace {

// Subtracts the smaller from the larger, because an unsigned 5 - 7 would wrap to a huge value.
uint64_t distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// Rounds down rather than toward zero: with 3 dB bands, -4 dBFS gives -1.33 and so band -2 (-6 to
// -3), not the band just below zero. NaN is caught first because converting it to int is
// undefined.
int band_of(double level_dbfs, double band_db) {
  if (std::isnan(level_dbfs)) return unlevelled_band;
  return static_cast<int>(std::floor(level_dbfs / band_db));
}

}  // namespace

score_result match_frames(const std::vector<sent_frame> &sent, const std::vector<delivered_frame> &delivered,
                          uint64_t tolerance, double band_db) {
  score_result r;
  r.tolerance = tolerance;
  r.band_db = band_db;
  r.delivered = delivered.size();

  // Sent frames in timestamp order, for a range search per delivery.
  std::vector<std::size_t> order(sent.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sent[a].timestamp < sent[b].timestamp; });
  std::vector<uint64_t> times(sent.size());
  for (std::size_t i = 0; i < order.size(); ++i) times[i] = sent[order[i]].timestamp;
  std::vector<bool> matched(sent.size(), false);

  for (const delivered_frame &d : delivered) {
    // Clamped at zero, since the unsigned subtraction would wrap for a delivery near the start.
    const uint64_t low = d.timestamp >= tolerance ? d.timestamp - tolerance : 0;
    const auto first = std::lower_bound(times.begin(), times.end(), low);
    std::size_t best = sent.size();
    bool seen_matched = false;
    bool as_sent = false;
    bool near_overlap = false;
    for (auto it = first; it != times.end() && *it <= d.timestamp + tolerance; ++it) {
      const std::size_t k = order[static_cast<std::size_t>(it - times.begin())];
      // Gathered before the hex test, because a frame delivered with its injected errors differs
      // from the hex as built.
      as_sent = as_sent || (sent[k].errors > 0 && sent[k].sent == d.hex);
      near_overlap = near_overlap || sent[k].overlap;
      if (sent[k].hex != d.hex) continue;
      if (matched[k]) {
        seen_matched = true;
        continue;
      }
      // Strictly nearer, so a tie keeps the earlier frame: for a delivery at 100, sent frames at
      // 90 and 110 both lie 10 away and 90 stays.
      if (best == sent.size() || distance(sent[k].timestamp, d.timestamp) < distance(sent[best].timestamp, d.timestamp))
        best = k;
    }
    if (best != sent.size()) {
      matched[best] = true;
      const uint64_t offset = distance(sent[best].timestamp, d.timestamp);
      r.exact_timestamps += offset == 0;
      r.clean_exact += offset == 0 && sent[best].errors == 0 && !sent[best].overlap;
      r.largest_offset = std::max(r.largest_offset, offset);
    } else if (seen_matched) {
      ++r.all.duplicates;
      ++r.by_df[d.df].duplicates;
    } else {
      for (tally *t : {&r.all, &r.by_df[d.df]}) {
        ++t->false_frames;
        t->false_as_sent += as_sent;
        // Leaving out as_sent keeps the two explanations disjoint, so their sum cannot exceed
        // false_frames.
        t->false_overlap += !as_sent && near_overlap;
      }
    }
  }

  for (std::size_t k = 0; k < sent.size(); ++k) {
    const sent_frame &s = sent[k];
    const int band = band_of(s.level_dbfs, band_db);
    r.has_unlevelled = r.has_unlevelled || band == unlevelled_band;
    const bool clean = s.errors == 0 && !s.overlap;
    for (tally *t : {&r.all, &r.by_df[s.df], &r.by_band[band]}) {
      ++t->sent;
      t->clean_sent += clean;
      if (matched[k]) {
        ++t->found;
        t->repaired += s.errors > 0;
        t->clean_found += clean;
      }
    }
  }
  return r;
}

}  // namespace trevanix::score
