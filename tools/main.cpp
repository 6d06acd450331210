/*
 * Takes the first argument as a command word: three of them pass the rest of the line to a
 * subcommand, whose result becomes the exit status, while version and help requests are answered
 * here.
 */
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "trevanix.h"

#ifndef TREVANIX_TOOL_VERSION
#define TREVANIX_TOOL_VERSION "unknown"
#endif

namespace {

// The library's own numbers appear only when all three macros are defined, and %d needs them to be
// integers; otherwise the tool's string serves for both.
void print_version() {
#if defined(TREVANIX_VERSION_MAJOR) && defined(TREVANIX_VERSION_MINOR) && defined(TREVANIX_VERSION_PATCH)
  std::printf("trevanix %s (library %d.%d.%d)\n", TREVANIX_TOOL_VERSION, TREVANIX_VERSION_MAJOR,
              TREVANIX_VERSION_MINOR, TREVANIX_VERSION_PATCH);
#else
  std::printf("trevanix %s (library %s)\n", TREVANIX_TOOL_VERSION, TREVANIX_TOOL_VERSION);
#endif
}

void print_usage(std::FILE *out) {
  std::fputs(
      "usage: trevanix <command> [options]\n"
      "\n"
      "commands:\n"
      "  decode [FILE|-]   decode a receiver's sample stream into frames\n"
      "  synth             render a Mode S scene as receiver samples\n"
      "  score             compare a json decode with a scene's truth file\n"
      "\n"
      "Run 'trevanix <command> --help' for a command's options, 'trevanix --version'\n"
      "for the release, 'man trevanix' for the manual.\n",
      out);
}

}  // namespace

int main(int argc, char **argv) {
  // Misuse prints to stderr and returns 2, as an unknown command does, so a pipe on stdout gets no
  // usage text.
  if (argc < 2) {
    print_usage(stderr);
    return 2;
  }
  const char *command = argv[1];
  // The shift makes the command word the callee's argv[0]: "trevanix synth x" arrives as argc 2,
  // {"synth", "x"}.
  if (std::strcmp(command, "decode") == 0) return trevanix::tool::run_decode(argc - 1, argv + 1);
  if (std::strcmp(command, "synth") == 0) return trevanix::tool::run_synth(argc - 1, argv + 1);
  if (std::strcmp(command, "score") == 0) return trevanix::tool::run_score(argc - 1, argv + 1);
  if (std::strcmp(command, "--version") == 0 || std::strcmp(command, "-V") == 0) {
    print_version();
    return 0;
  }
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
    print_usage(stdout);
    return 0;
  }
  std::fprintf(stderr, "trevanix: unknown command '%s'\n", command);
  print_usage(stderr);
  return 2;
}
