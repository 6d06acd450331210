/*
 * Draws the decoded fraction by feeding a script to gnuplot through a pipe, with the data points
 * in a temporary file. write_plot first makes sure that gnuplot exists and that there is something
 * to draw, so a skipped plot creates no file. After that the temporary file is removed whether or
 * not the drawing works.
 */
#include "score/score_plot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "score/score_report.h"

namespace trevanix::score {

namespace {

// gnuplot string literal: single quotes, with a quote written twice.
std::string quoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    // The text it's becomes 'it''s'.
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Shell word: single quotes, a quote closed, escaped and reopened.
std::string shell_word(const std::string &text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes in a shell, so it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// Tries the PATH entries in order and returns the first hit. An empty entry means the current
// directory, so "/usr/bin::/bin" looks in /usr/bin, then ".", then /bin.
std::string find_on_path(const std::string &name) {
  const char *path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string dirs = path;
  std::size_t start = 0;
  // The <= lets an empty last entry count: for "/bin:" the second round starts at 5, the length,
  // and tries ".".
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    // Built by appending: GCC 12 misreads "dir + ..." here (-Wrestrict).
    std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(".");
    candidate += '/';
    candidate += name;
    struct stat st {};
    // Directories can pass the X_OK test too, hence the check for a regular file.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

plot_outcome write_plot(const score_result &result, const std::string &png_path, std::string &message) {
  const std::string gnuplot = find_on_path("gnuplot");
  if (gnuplot.empty()) {
    message = "gnuplot not found on PATH; no plot written (Debian: apt-get install gnuplot-nox)";
    return plot_outcome::skipped;
  }
  const std::string data = plot_data(result);
  if (data.empty()) {
    message = "no sent frame has a level; no plot written";
    return plot_outcome::skipped;
  }
  const char *tmp = std::getenv("TMPDIR");
  std::string data_path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/trevanix-score-XXXXXX";
  // mkstemp overwrites the six X characters in place, so data_path holds the real name afterwards.
  const int fd = mkstemp(data_path.data());
  if (fd < 0) {
    message = std::string("cannot create a temporary file: ") + std::strerror(errno);
    return plot_outcome::failed;
  }
  // A short write counts as failure, since a cut-off file would draw a wrong curve.
  const bool data_written = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  close(fd);

  // Starts as failed; only a confirmed image changes it.
  plot_outcome outcome = plot_outcome::failed;
  if (!data_written) {
    message = "cannot write the plot's data";
  } else if (std::FILE *pipe = popen((shell_word(gnuplot) + " 1>&2").c_str(), "w")) {
    // Columns 1 to 3 are those plot_data writes: band centre, fraction of all frames, fraction of
    // clean ones. The empty file name in the second curve means the same data file again.
    const std::string script =
        "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) { set terminal pngcairo size 900,560 font ',11' }"
        " else { set terminal png size 900,560 }\n"
        "set output " + quoted(png_path) + "\n"
        "set title 'Frames decoded against signal level'\n"
        "set xlabel 'signal level (dBFS, peak carrier)'\n"
        "set ylabel 'fraction decoded'\n"
        "set yrange [0:1.05]\n"
        "set grid\n"
        "set key bottom right\n"
        "plot " + quoted(data_path) + " using 1:2 with linespoints lw 2 pt 7 title 'all frames', \\\n"
        "     '' using 1:3 with linespoints lw 2 pt 5 title 'clean frames (no errors, no overlap)'\n";
    std::fputs(script.c_str(), pipe);
    // pclose waits for gnuplot to end, so it must come before the image is examined and the data
    // file removed.
    const int status = pclose(pipe);
    struct stat st {};
    if (status == 0 && stat(png_path.c_str(), &st) == 0 && st.st_size > 0) {
      outcome = plot_outcome::written;
    } else {
      message = "gnuplot failed; no plot written to " + png_path;
    }
  } else {
    message = std::string("cannot run gnuplot: ") + std::strerror(errno);
  }
  // There is no return between mkstemp and here, so success and failure both clean up.
  unlink(data_path.c_str());
  return outcome;
}

}  // namespace trevanix::score
