// `trevanix score`: a json decode against a scene's truth.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "common/cli_args.h"
#include "score/match.h"
#include "score/score_input.h"
#include "score/score_options.h"
#include "score/score_plot.h"
#include "score/score_report.h"

namespace trevanix::tool {

namespace {

// The defaults quoted here repeat the 24 in run_score and band_db = 3.0 in score_options; change
// them together.
const char score_usage[] =
    "usage: trevanix score --truth TRUTH.jsonl [options] DECODE.jsonl|-\n"
    "\n"
    "Compares the frames of a json decode ('trevanix decode --format json')\n"
    "with the truth file of the scene ('trevanix synth --truth'): found,\n"
    "missed, false (delivered but never sent), repaired (found, though sent with\n"
    "errors) and duplicates, per DF and per signal-level band. A delivered\n"
    "frame matches a sent one with the same hex whose timestamp lies within\n"
    "the tolerance.\n"
    "\n"
    "  --truth FILE        the scene's truth (required)\n"
    "  --tolerance N       samples (default: one bit, 2*S, from the truth's\n"
    "                      rate; 24 when it does not tell)\n"
    "  --band DB           width of the level bands (default 3)\n"
    "  --json              print one JSON object with every count instead of\n"
    "                      the tables\n"
    "  --plot FILE.png     also draw the decoded fraction against level\n"
    "                      (needs gnuplot on PATH)\n"
    "\n"
    "The tables end with a one-line JSON summary.\n";

}  // namespace

// Returns 0 after the help or a finished report, 2 for bad arguments or input that cannot be read,
// and 1 when a requested plot fails. Missed or false frames do not change the status.
int run_score(int argc, char **argv) {
  score_options o;
  try {
    o = parse_score_options(argc, argv);
  } catch (const usage_error &e) {
    std::fprintf(stderr, "trevanix score: %s\nRun 'trevanix score --help' for the options.\n", e.what());
    return 2;
  }
  // Tested before the paths are used, because with --help the parser returns without requiring
  // them.
  if (o.help) {
    std::fputs(score_usage, stdout);
    return 0;
  }

  std::vector<score::sent_frame> sent;
  std::vector<score::delivered_frame> delivered;
  std::string error;
  // The decode is not opened when the truth fails, so error describes the first problem met.
  if (!score::read_truth(o.truth, sent, error) || !score::read_decode(o.decode, delivered, error)) {
    std::fprintf(stderr, "trevanix score: %s\n", error.c_str());
    return 2;
  }

  // One bit period: the library's repeats of one reply lie within a chip,
  // and a bit keeps distinct replies with equal hex far apart.
  uint64_t tolerance = 24;
  // Tests for presence, not value, so an explicit --tolerance 0 is honoured and demands equal
  // timestamps.
  if (o.tolerance) {
    tolerance = *o.tolerance;
  } else if (!sent.empty() && sent.front().rate_msps != 0) {
    // The first sent frame's rate stands for the whole scene. At 12 MS/s the tolerance is 12, so a
    // frame sent at 1000 can match a delivery at 1012 but not one at 1013.
    tolerance = sent.front().rate_msps;  // 2*S samples = rate in MS/s
  }

  const score::score_result result = score::match_frames(sent, delivered, tolerance, o.band_db);
  const std::string text = o.json ? score::format_json(result, true) : score::format_table(result);
  std::fputs(text.c_str(), stdout);
  // Pushes the report out before plotting, so that it comes ahead of the plot messages when both
  // streams go to the same place.
  std::fflush(stdout);

  if (!o.plot.empty()) {
    std::string message;
    // A skipped plot still ends in status 0. A failed one returns 1, though the report has already
    // been printed by then.
    switch (score::write_plot(result, o.plot, message)) {
      case score::plot_outcome::written:
        std::fprintf(stderr, "trevanix score: plot written to %s\n", o.plot.c_str());
        break;
      case score::plot_outcome::skipped:
        std::fprintf(stderr, "trevanix score: %s\n", message.c_str());
        break;
      case score::plot_outcome::failed:
        std::fprintf(stderr, "trevanix score: %s\n", message.c_str());
        return 1;
    }
  }
  return 0;
}

}  // namespace trevanix::tool
