/*
 * Turns the argument list into a score_options. The loop takes options and the decode path in any
 * order, and the checks that depend on several of them wait until it has ended.
 */
#include "score/score_options.h"

#include "common/cli_args.h"

namespace trevanix::tool {

score_options parse_score_options(int argc, char **argv) {
  score_options o;
  bool have_decode = false;
  for (arg_cursor args(argc, argv); !args.done();) {
    std::string_view v;
    if (args.flag("--help") || args.flag("-h")) {
      o.help = true;
    } else if (args.option("--truth", v)) {
      o.truth = std::string(v);
    } else if (args.option("--tolerance", v)) {
      o.tolerance = unsigned_option("--tolerance", v, 0, 1000000);
    } else if (args.option("--band", v)) {
      o.band_db = number_option("--band", v, 0.1, 100.0);
    } else if (args.flag("--json")) {
      o.json = true;
    } else if (args.option("--plot", v)) {
      o.plot = std::string(v);
    } else if (args.positional(v)) {
      // A separate flag records that a path was given, so a second one is refused instead of
      // replacing the first.
      if (have_decode) throw usage_error("only one decode file, not also '" + std::string(v) + "'");
      o.decode = std::string(v);
      have_decode = true;
    } else {
      args.reject();
    }
  }
  // Help returns before the required arguments are checked, so --help works alone.
  if (o.help) return o;
  if (o.truth.empty()) throw usage_error("--truth FILE is required");
  if (!have_decode) throw usage_error("the decode file is missing (a path, or - for standard input)");
  // Both readers would share one stream, and the first would use it up.
  if (o.truth == "-" && o.decode == "-") throw usage_error("truth and decode cannot both be standard input");
  return o;
}

}  // namespace trevanix::tool
