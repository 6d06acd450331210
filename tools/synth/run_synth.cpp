// `trevanix synth`: options in, samples and truth out.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "commands.h"
#include "common/cli_args.h"
#include "synth/scene_writer.h"
#include "synth/synth_options.h"

namespace trevanix::tool {

namespace {

// Closes a file this command opened, reporting a failed flush.
bool close_file(std::FILE *f, const std::string &name) {
  // A null file is a truth output that was not requested and counts as success. Standard output is
  // flushed, so that a late write error still shows, but stays open because this command did not
  // open it.
  if (f == nullptr || f == stdout) return f == nullptr || std::fflush(f) == 0;
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "trevanix synth: cannot write %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

// Exit status is 2 for bad options or a file that cannot be opened, 1 for a failed write or close,
// and 0 otherwise, including --help and a reader that closed its pipe early.
int run_synth(int argc, char **argv) {
  synth::synth_options options;
  try {
    options = synth::parse_synth_options(argc, argv);
  } catch (const usage_error &e) {
    std::fprintf(stderr, "trevanix synth: %s\nRun 'trevanix synth --help' for the options.\n", e.what());
    return 2;
  }
  if (options.help) {
    std::fputs(synth::synth_usage, stdout);
    return 0;
  }

  std::FILE *samples = stdout;
  if (options.output == "-") {
    if (isatty(STDOUT_FILENO)) {
      std::fputs("trevanix synth: not writing binary samples to a terminal; use -o FILE or a pipe\n", stderr);
      return 2;
    }
  } else {
    samples = std::fopen(options.output.c_str(), "wb");
    if (samples == nullptr) {
      std::fprintf(stderr, "trevanix synth: cannot open %s: %s\n", options.output.c_str(), std::strerror(errno));
      return 2;
    }
  }
  std::FILE *truth = nullptr;
  if (!options.truth.empty()) {
    // Parsing has already refused "-" for both outputs, so truth lines on standard output cannot
    // mix with samples there.
    truth = options.truth == "-" ? stdout : std::fopen(options.truth.c_str(), "w");
    if (truth == nullptr) {
      std::fprintf(stderr, "trevanix synth: cannot open %s: %s\n", options.truth.c_str(), std::strerror(errno));
      close_file(samples, options.output);
      return 2;
    }
  }

  synth::scene_totals totals;
  const bool written = synth::write_scene(options, samples, truth, totals);
  // Saved at once, since closing the files below can overwrite errno before the cause is tested
  // and reported.
  const int write_errno = errno;
  // The single & evaluates both sides, so the truth file is closed even when closing the samples
  // failed; && would skip it.
  const bool closed = close_file(samples, options.output) & close_file(truth, options.truth);
  if (!written) {
    if (write_errno == EPIPE) return 0;  // the reader has had enough
    std::fprintf(stderr, "trevanix synth: write failed: %s\n", std::strerror(write_errno));
    return 1;
  }
  if (!closed) return 1;
  // The summary goes to stderr because stdout may be carrying samples or truth lines.
  std::fprintf(stderr,
               "trevanix synth: %" PRIu64 " samples (%.3f s at %u MS/s%s), %" PRIu64 " Mode S frames (%" PRIu64
               " with errors, %" PRIu64 " overlapped), %" PRIu64 " Mode A/C replies\n",
               totals.samples, static_cast<double>(totals.samples) / synth::sample_rate_hz(options),
               2 * options.chip_samples,
               options.format == synth::sample_format::iq8 ? ", written as 2.4 MS/s 8-bit I/Q" : "",
               totals.mode_s_frames, totals.corrupted_frames, totals.overlapped_frames,
               totals.mode_ac_replies);
  return 0;
}

}  // namespace trevanix::tool
