// How `trevanix score` shows its result: a table for people, one JSON line
// for scripts, and the data behind the plot.
#pragma once

#include <string>

#include "score/match.h"

namespace trevanix::score {

// The tables, per DF and per level band, ending with the one-line summary.
std::string format_table(const score_result &result);

// One JSON object on one line: the totals; with `detail`, also "by_df" and
// "by_band".
std::string format_json(const score_result &result, bool detail);

// Rows "band_centre_dbfs found_fraction clean_found_fraction sent" for the
// bands with sent frames, lowest level first.
std::string plot_data(const score_result &result);

}  // namespace trevanix::score
