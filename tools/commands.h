// The subcommands of the trevanix command. Each returns the process's exit
// status: 0 on success, 2 for bad input or usage.
#pragma once

namespace trevanix::tool {

int run_decode(int argc, char **argv);  // argv[0] is "decode"
int run_synth(int argc, char **argv);   // argv[0] is "synth"
int run_score(int argc, char **argv);   // argv[0] is "score"

}  // namespace trevanix::tool
