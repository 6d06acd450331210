// trevanix decode: the sample stream in, frames out on standard output and
// the network, a summary on standard error.
//
// One thread and one poll() loop: the input, the listening servers, their
// clients and the push link are all watched together, so decoding never
// waits for a client and a live pipe is decoded as it flows.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "common/cli_args.h"
#include "decode/decode_options.h"
#include "decode/decode_summary.h"
#include "decode/frame_format.h"
#include "decode/loop_log.h"
#include "decode/net_socket.h"
#include "decode/network_hub.h"
#include "decode/output_pipe.h"
#include "decode/periodic_stats.h"
#include "decode/rate_check.h"
#include "decode/repeat_holdback.h"
#include "decode/sample_input.h"
#include "decode/signal_meter.h"
#include "trevanix.h"

namespace trevanix::tool {

namespace {

volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

// Smallest call handed to the library (and to the rate check's parsers,
// whatever their rate): the 240*S samples of one frame window at 24 MS/s.
constexpr size_t min_call_samples = 240 * 12;

// Frames of a file gathered for one write to standard output.
constexpr size_t stdout_batch_bytes = 1 << 16;

// At the end, the time standard error gets to take the loop's last lines
// before they are dropped (a reader that never reads must not hold the exit).
constexpr double end_log_wait_s = 1.0;

struct decode_session {
  decode_options opt;
  adsb_parser *parser = nullptr;
  repeat_holdback holdback;
  decode_stats stats;
  rate_check check;
  signal_meter meter;
  progress_bar progress;

  std::string stdout_text;  // frames not yet written, in --format
  size_t stdout_batch = 0;  // bytes gathered before a write (0: every call's frames at once)
  std::string beast_bytes;  // for the Beast servers and the push links
  uint64_t beast_frames = 0;
  std::string avr_text;     // for the AVR servers
  network_hub net;
  stats_reporter reporter;
  bool output_closed = false;
  bool output_failed = false;
  std::string output_error;
};

void emit(decode_session &s, const decoded_frame &f) {
  stats_count(s.stats, f);
  const unsigned S = s.opt.chip_samples;
  switch (s.opt.format) {
    case output_format::avr: append_avr(s.stdout_text, f); break;
    case output_format::avr_mlat: append_avr_mlat(s.stdout_text, f, S); break;
    case output_format::json: append_json(s.stdout_text, f, S); break;
    case output_format::beast: append_beast(s.stdout_text, f, S); break;
    case output_format::none: break;
  }
  if (!s.net.beast_servers.empty() || !s.net.pushes.empty()) {
    append_beast(s.beast_bytes, f, S);
    ++s.beast_frames;
  }
  if (!s.net.avr_servers.empty()) append_avr(s.avr_text, f);
}

void TREVANIX_CALL on_frame(const uint8_t *data, uint8_t length, uint32_t address, uint16_t level,
                            uint64_t timestamp, void *user_data) {
  auto &s = *static_cast<decode_session *>(user_data);
  decoded_frame f = frame_from_callback(data, length, address, level, timestamp);
  // Measured now, while the frame's samples are held.
  f.power = meter_frame_power(s.meter, f.data, f.length, timestamp);
  if (auto released = holdback_offer(s.holdback, f)) emit(s, *released);
}

// Sends what this call produced: standard output first (once a batch has
// gathered, or at the end), then the network.
void send_outputs(decode_session &s, bool end = false) {
  if (end || s.stdout_text.size() >= s.stdout_batch) {
    if (!s.stdout_text.empty() && !s.output_closed && !s.output_failed) {
      const write_status w = write_all(STDOUT_FILENO, s.stdout_text, s.output_error);
      if (w == write_status::closed) s.output_closed = true;
      if (w == write_status::failed) s.output_failed = true;
    }
    s.stdout_text.clear();
  }
  hub_send(s.net, s.beast_bytes, s.beast_frames, s.avr_text);
  s.beast_bytes.clear();
  s.beast_frames = 0;
  s.avr_text.clear();
}

report_context report_now(const decode_session &s) {
  report_context c;
  c.tracked = s.parser ? adsb_parser_get_tracked_count(s.parser) : s.stats.tracked;
  c.clients = hub_clients(s.net);
  c.dropped_bytes = hub_dropped_bytes(s.net);
  return c;
}

// One library call on `count` samples, of which `signal` count as input
// (the rest is the end-of-input flush).
void decode_block(decode_session &s, const uint16_t *samples, uint32_t count, uint32_t signal) {
  if (signal > 0) rate_check_block(s.check, samples, signal, s.stats.total.frames + (s.holdback.held ? 1 : 0));
  meter_begin_block(s.meter, samples, count);
  adsb_parser_process(s.parser, samples, count);
  stats_noise(s.stats, meter_end_block(s.meter), signal);
  s.stats.total.samples += signal;
  s.stats.interval.samples += signal;
  if (auto released = holdback_end_call(s.holdback)) emit(s, *released);
  send_outputs(s);
}

// True when more input is waiting right now.
bool readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

// Watches the network (and the input, when in_fd >= 0) for up to
// timeout_ms, or less when a timed duty (a reconnection, a heartbeat, a
// statistics report) comes first. Returns true when the input is readable.
bool poll_once(decode_session &s, int in_fd, int timeout_ms) {
  std::vector<pollfd> fds;
  if (in_fd >= 0) fds.push_back(pollfd{in_fd, POLLIN, 0});
  const size_t net_at = fds.size();
  double now = monotonic_seconds();
  hub_poll_fds(s.net, fds, timeout_ms, now);
  for (const int wait : {reporter_timeout_ms(s.reporter, now), log_timeout_ms(now)})
    if (wait >= 0 && (timeout_ms < 0 || wait < timeout_ms)) timeout_ms = wait;
  // Lines for standard error wake the loop when it can take them.
  if (log_waiting()) fds.push_back(pollfd{STDERR_FILENO, POLLOUT, 0});
  const int rc = ::poll(fds.data(), fds.size(), timeout_ms);
  if (rc < 0) {
    for (auto &p : fds) p.revents = 0;  // EINTR: nothing to service
  }
  now = monotonic_seconds();
  hub_service(s.net, fds, net_at, now);
  reporter_tick(s.reporter, s.stats, report_now(s), now, false);
  log_flush(now);
  return in_fd >= 0 && rc > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// At end of input: give clients time to take what is queued (and the push
// links time to come up and deliver), then close.
void drain_network(decode_session &s) {
  const double deadline = monotonic_seconds() + s.opt.linger_s;
  while (!interrupted && hub_pending(s.net) > 0) {
    const double left = deadline - monotonic_seconds();
    if (left <= 0) break;
    poll_once(s, -1, static_cast<int>(left * 1000.0) + 1 < 100 ? static_cast<int>(left * 1000.0) + 1 : 100);
  }
}

void install_signals() {
  ::signal(SIGPIPE, SIG_IGN);  // a closed pipe or socket shows as EPIPE instead
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = static_cast<int>(SA_RESETHAND);  // no SA_RESTART: a blocking read returns; a second Ctrl-C kills
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

int fail(const std::string &message) {
  std::fprintf(stderr, "trevanix decode: %s\n", message.c_str());
  return 2;
}

}  // namespace

int run_decode(int argc, char **argv) {
  decode_session s;
  try {
    s.opt = parse_decode_options(argc, argv);
  } catch (const usage_error &e) {
    std::fprintf(stderr, "trevanix decode: %s\n(see 'trevanix decode --help')\n", e.what());
    return 2;
  }
  if (s.opt.show_help) {
    print_decode_usage(stdout);
    return 0;
  }
  const decode_options &o = s.opt;

  sample_input in;
  std::string error;
  if (!open_sample_input(in, o.input, error)) return fail(error);

  interrupted = 0;
  install_signals();
  if (!hub_open(s.net, o, error)) {
    hub_close(s.net);
    close_sample_input(in);
    return fail(error);
  }

  s.parser = adsb_parser_create(static_cast<uint8_t>(o.chip_samples), o.timeout_s, o.correction, o.threshold,
                                o.confirm, o.accept_weak ? 1 : 0, on_frame, &s);
  if (!s.parser) return fail("cannot create the decoder (out of memory)");
  s.holdback.chip_samples = o.chip_samples;
  // A file is decoded far ahead of real time: its frames go out in writes
  // of some size rather than one per call. A live input's go out as they
  // are decoded.
  s.stdout_batch = in.regular ? stdout_batch_bytes : 0;
  rate_check_start(s.check, o);
  meter_start(s.meter, o.chip_samples, o.block_samples + 240 * o.chip_samples);

  const double started = monotonic_seconds();
  s.progress.enabled = !o.quiet && ::isatty(STDERR_FILENO);
  s.progress.total_samples = in.regular ? in.size_bytes / 2 : 0;
  s.progress.started = started;

  // The block is read straight into the meter's samples, behind those it
  // keeps from the blocks before.
  uint16_t *block = meter_block_space(s.meter);
  size_t pending = 0;
  reporter_start(s.reporter, o, started);
  // Poll even a regular file's loop when something is timed or networked.
  const bool net = s.net.active || reporter_enabled(s.reporter);
  bool read_failed = false;

  while (!interrupted && !s.output_closed && !s.output_failed) {
    // A regular file is always readable: poll only to serve the network.
    bool readable = true;
    if (!in.regular || net) readable = poll_once(s, in.regular ? -1 : in.fd, in.regular ? 0 : -1) || in.regular;
    if (interrupted) break;
    if (!readable) continue;
    size_t got = 0;
    const read_status r = read_samples(in, block + pending, o.block_samples - pending, got, error);
    pending += got;
    if (r == read_status::failed) {
      read_failed = true;
      break;
    }
    if (r == read_status::end) break;
    // A file is decoded in whole blocks; a pipe as soon as what has arrived
    // is read (and holds a frame window's worth), so that it flows without
    // a call for every small write of the producer.
    const bool full = pending >= o.block_samples;
    if (full || (!in.regular && pending >= min_call_samples && !readable_now(in.fd))) {
      decode_block(s, block, static_cast<uint32_t>(pending), static_cast<uint32_t>(pending));
      pending = 0;
      block = meter_block_space(s.meter);
      const double now = monotonic_seconds();
      progress_update(s.progress, s.stats, o.rate_msps, now);
      if (!net) log_flush(now);
    }
  }

  if (s.output_closed) {  // the reader went away: end quietly
    progress_clear(s.progress);
    log_finish(end_log_wait_s);
    hub_close(s.net);
    adsb_parser_delete(s.parser);
    rate_check_stop(s.check);
    close_sample_input(in);
    return 0;
  }

  // End of input (or Ctrl-C): the last 240*S samples are examined only once
  // more follow, so feed that much mid-scale; then the held frame is final.
  const auto signal = static_cast<uint32_t>(pending);
  std::fill(block + pending, block + pending + 240 * o.chip_samples, uint16_t{2048});
  decode_block(s, block, signal + 240 * o.chip_samples, signal);
  if (auto last = holdback_release(s.holdback)) emit(s, *last);
  send_outputs(s, true);
  rate_check_finish(s.check, s.stats.total.frames);
  s.stats.tracked = adsb_parser_get_tracked_count(s.parser);
  s.stats.merged_repeats = s.holdback.merged;
  adsb_parser_delete(s.parser);
  s.parser = nullptr;
  progress_clear(s.progress);

  // A truncated capture is decoded as far as it goes and warned about, but
  // is no failure: scripts over captures cut at any byte go on.
  log_finish(end_log_wait_s);  // the loop's lines before the end's
  const bool empty_input = !read_failed && !interrupted && in.bytes_read == 0;
  const bool odd_input = !read_failed && in.odd_byte;
  if (odd_input)
    std::fprintf(stderr, "trevanix decode: warning: '%s' ends in half a sample; the odd last byte was ignored\n",
                 in.name.c_str());
  if (empty_input) std::fprintf(stderr, "trevanix decode: warning: '%s' holds no samples\n", in.name.c_str());
  close_sample_input(in);

  if (s.net.active) drain_network(s);
  reporter_tick(s.reporter, s.stats, report_now(s), monotonic_seconds(), true);
  log_finish(end_log_wait_s);
  hub_report(s.net);
  hub_close(s.net);
  const double wall = monotonic_seconds() - started;
  if (!o.quiet) print_summary(stderr, s.stats, o.rate_msps, wall, interrupted != 0);
  if (s.output_failed) return fail(s.output_error);
  if (read_failed) return fail(error);
  if (interrupted) return 130;
  return 0;
}

}  // namespace trevanix::tool
