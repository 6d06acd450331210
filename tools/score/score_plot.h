// The decode fraction against signal level as a PNG, drawn by gnuplot when
// it is on PATH.
#pragma once

#include <string>

#include "score/match.h"

namespace trevanix::score {

// skipped: no gnuplot on PATH, or nothing to draw; failed: gnuplot or the
// file system refused.
enum class plot_outcome { written, skipped, failed };

// `message` says what happened when the outcome is not `written`.
plot_outcome write_plot(const score_result &result, const std::string &png_path, std::string &message);

// The full path of an executable `name` found on PATH, or empty.
std::string find_on_path(const std::string &name);

}  // namespace trevanix::score
