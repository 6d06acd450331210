// Pairs delivered frames with sent ones and counts the outcome.
//
// A delivered frame matches a sent one when their hex is equal and their
// timestamps differ by at most the tolerance. Every sent frame is matched at
// most once; a second delivery of it counts as a duplicate. A delivered
// frame that matches nothing sent is false.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "score/score_input.h"

namespace trevanix::score {

struct tally {
  uint64_t sent = 0;
  uint64_t found = 0;
  uint64_t repaired = 0;      // found, and sent with errors
  uint64_t clean_sent = 0;    // sent without errors and without overlap
  uint64_t clean_found = 0;
  uint64_t false_frames = 0;  // delivered, never sent
  uint64_t false_as_sent = 0; // of those, a frame's injected errors delivered as they were
  uint64_t false_overlap = 0; // of those, others near a sent frame that overlapped another transmission
  uint64_t duplicates = 0;    // delivered again after a match
  uint64_t missed() const { return sent - found; }
};

struct score_result {
  tally all;
  std::map<unsigned, tally> by_df;      // sent side by the sent DF, false side by the delivered DF
  std::map<int, tally> by_band;         // key: band index = floor(level / band_db); sent side only
  uint64_t delivered = 0;
  uint64_t exact_timestamps = 0;        // found with the truth's timestamp exactly
  uint64_t clean_exact = 0;             // of those, clean ones
  uint64_t largest_offset = 0;          // largest |delivered - truth| among found
  uint64_t tolerance = 0;
  double band_db = 0;
  bool has_unlevelled = false;          // some sent frame had no level
};

// Sent frames without a level go into the band keyed unlevelled_band.
inline constexpr int unlevelled_band = 1 << 30;

score_result match_frames(const std::vector<sent_frame> &sent, const std::vector<delivered_frame> &delivered,
                          uint64_t tolerance, double band_db);

}  // namespace trevanix::score
