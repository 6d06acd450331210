// What `trevanix score` is asked to compare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trevanix::tool {

struct score_options {
  std::string truth;
  std::string decode;
  std::optional<uint64_t> tolerance;
  double band_db = 3.0;
  bool json = false;
  std::string plot;
  bool help = false;
};

// Reads the subcommand's arguments (argv[0] = "score"). Throws usage_error
// for anything wrong, including a missing --truth or decode file.
score_options parse_score_options(int argc, char **argv);

}  // namespace trevanix::tool
