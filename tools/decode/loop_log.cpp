/*
 * Holds lines for standard error in one buffer shared by the whole process, and writes them out in
 * pieces when poll() reports room. The logging calls only append, through enqueue; log_flush and
 * log_finish do the writing, through flush_at. The state has no lock, so calls must not overlap
 * between threads.
 */
#include "decode/loop_log.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "decode/net_socket.h"

namespace trevanix::tool {

namespace {

// Room for a few hundred lines: a burst of warnings fits, a stalled reader
// costs no more than this.
constexpr size_t buffer_limit = 64 * 1024;
// A write this size fits a pipe that poll() calls writable, so it never blocks.
constexpr size_t write_piece = 4096;
constexpr double limit_interval_s = 1.0;

struct limiter {
  // So far in the past that the first message of a kind passes the interval test.
  double last_out = -1e300;
  uint64_t left_out = 0;
};

struct log_state {
  int fd = STDERR_FILENO;
  std::string buffer;
  // Bytes at the front of buffer already written. The limit applies to buffer.size() - sent, the
  // part still waiting.
  size_t sent = 0;
  uint64_t dropped = 0;          // lines that found no room, not yet reported
  uint64_t dropped_total = 0;
  uint64_t suppressed_total = 0;
  std::map<std::string, limiter, std::less<>> kinds;
};

log_state &state() {
  static log_state s;
  return s;
}

bool writable_now(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0;
}

void enqueue(log_state &s, std::string_view text) {
  // The note goes in ahead of the new line, so it stands where the gap is. If the note itself
  // finds no room, the new line is dropped too and joins the count.
  if (s.dropped > 0) {
    char note[128];
    std::snprintf(note, sizeof note,
                  "trevanix decode: %llu lines for standard error were dropped: it was not being read\n",
                  static_cast<unsigned long long>(s.dropped));
    const std::string_view n(note);
    if (s.buffer.size() - s.sent + n.size() > buffer_limit) {
      ++s.dropped;
      ++s.dropped_total;
      return;
    }
    s.buffer += n;
    s.dropped = 0;
  }
  if (s.buffer.size() - s.sent + text.size() + 1 > buffer_limit) {
    ++s.dropped;
    ++s.dropped_total;
    return;
  }
  s.buffer += text;
  s.buffer += '\n';
}

void report_left_out(log_state &s, const std::string &kind, limiter &l, double now) {
  char note[256];
  std::snprintf(note, sizeof note, "trevanix decode: %llu more like that (%s) in the last %.1f s",
                static_cast<unsigned long long>(l.left_out), kind.c_str(), now - l.last_out);
  // Cleared only after the note has read both fields. The report restarts the interval, so
  // messages of this kind are held back for another second after it.
  l.left_out = 0;
  l.last_out = now;
  enqueue(s, note);
}

void write_what_fits(log_state &s) {
  // poll() is asked again before each piece, because its answer covers one write of write_piece
  // bytes and no more.
  while (s.sent < s.buffer.size() && writable_now(s.fd)) {
    const size_t n = std::min(write_piece, s.buffer.size() - s.sent);
    const ssize_t w = ::write(s.fd, s.buffer.data() + s.sent, n);
    if (w < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      s.buffer.clear();  // standard error is gone: nothing more can be said
      s.sent = 0;
      return;
    }
    s.sent += static_cast<size_t>(w);
  }
  if (s.sent == s.buffer.size()) {
    s.buffer.clear();
    s.sent = 0;
  } else if (s.sent > buffer_limit / 2) {
    // Erasing moves the unsent rest to the front, so it waits until more than 32 KiB has gone.
    // With at most 64 KiB waiting, the string stays within 96 KiB.
    s.buffer.erase(0, s.sent);
    s.sent = 0;
  }
}

}  // namespace

void log_line(std::string_view text) { enqueue(state(), text); }

void log_format(const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the length it wanted, not what it stored: for a text of 3000 characters n is
  // 3000, but only 1023 are in the array.
  if (n > 0) enqueue(state(), std::string_view(text, std::min(static_cast<size_t>(n), sizeof text - 1)));
}

void log_limited(std::string_view kind, std::string_view text, double now) {
  log_state &s = state();
  auto it = s.kinds.find(kind);
  if (it == s.kinds.end()) it = s.kinds.emplace(std::string(kind), limiter{}).first;
  limiter &l = it->second;
  // After a line at 10.0 s, those at 10.2 and 10.7 are only counted. If no flush reports them
  // first, one at 11.1 queues "2 more like that" and then itself.
  if (now - l.last_out < limit_interval_s) {
    ++l.left_out;
    ++s.suppressed_total;
    return;
  }
  if (l.left_out > 0) report_left_out(s, it->first, l, now);
  l.last_out = now;
  enqueue(s, text);
}

namespace {

// every_count reports counts whose second has not yet passed; log_finish needs that, as no later
// turn would report them.
void flush_at(log_state &s, double now, bool every_count) {
  for (auto &[kind, l] : s.kinds)
    if (l.left_out > 0 && (every_count || now - l.last_out >= limit_interval_s)) report_left_out(s, kind, l, now);
  if (s.sent < s.buffer.size()) write_what_fits(s);
}

}  // namespace

void log_flush(double now) { flush_at(state(), now, false); }

bool log_waiting() {
  const log_state &s = state();
  return s.sent < s.buffer.size();
}

int log_timeout_ms(double now) {
  double due = -1;
  for (const auto &[kind, l] : state().kinds)
    if (l.left_out > 0 && (due < 0 || l.last_out + limit_interval_s < due)) due = l.last_out + limit_interval_s;
  if (due < 0) return -1;
  const double wait = due - now;
  // Rounded up, so 0.3 ms left gives 1. Rounding down would give 0 and make the loop spin until
  // the count is due.
  return wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000.0));
}

void log_finish(double seconds) {
  log_state &s = state();
  const double deadline = monotonic_seconds() + seconds;
  for (;;) {
    // Flushing comes before the deadline check, so even a limit of 0 seconds gets one try at
    // writing.
    flush_at(s, monotonic_seconds(), true);
    if (!log_waiting()) return;
    const double left = deadline - monotonic_seconds();
    if (left <= 0) break;
    pollfd p{s.fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left * 1000.0) + 1);
  }
  s.dropped_total += 1;  // at least the rest of what waited
  s.buffer.clear();
  s.sent = 0;
}

uint64_t log_dropped_lines() { return state().dropped_total; }
uint64_t log_suppressed_lines() { return state().suppressed_total; }

void log_reset(int fd) {
  // Must come before fd is set, since the fresh state points at standard error again. Lines still
  // queued are discarded.
  state() = log_state{};
  state().fd = fd;
}

}  // namespace trevanix::tool
