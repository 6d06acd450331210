#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

void print_usage(std::FILE *out) {
  std::fputs(
      "usage: trevanix <command> [options]\n"
      "\n"
      "commands:\n"
      "  decode [FILE|-]   decode a receiver's sample stream into frames\n"
      "  synth             render a Mode S scene as receiver samples\n"
      "  score             compare a json decode with a scene's truth file\n"
      "\n"
      "Run 'trevanix <command> --help' for a command's options.\n",
      out);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    print_usage(stderr);
    return 2;
  }
  const char *command = argv[1];
  if (std::strcmp(command, "decode") == 0) return trevanix::tool::run_decode(argc - 1, argv + 1);
  if (std::strcmp(command, "synth") == 0) return trevanix::tool::run_synth(argc - 1, argv + 1);
  if (std::strcmp(command, "score") == 0) return trevanix::tool::run_score(argc - 1, argv + 1);
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
    print_usage(stdout);
    return 0;
  }
  std::fprintf(stderr, "trevanix: unknown command '%s'\n", command);
  print_usage(stderr);
  return 2;
}
