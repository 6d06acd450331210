// Pushes the Beast stream to a feeder's input, reconnecting with backoff.
//
// Frames decoded while the link is down wait in the backlog (up to the
// bound, past which the backlog is discarded whole so that the stream stays
// frame-aligned); when the link drops, the unsent rest goes with it, since
// a partly sent record cannot be resumed on a new connection.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode/decode_options.h"

namespace trevanix::tool {

struct stream_push {
  endpoint target;
  int fd = -1;
  bool connected = false;
  std::string backlog;
  size_t sent = 0;
  uint64_t backlog_limit = 4u << 20;
  double next_attempt = 0;  // monotonic seconds
  double backoff = 0.25;    // doubles after each failure, up to max_backoff
  static constexpr double first_backoff = 0.25;
  static constexpr double max_backoff = 8.0;
  uint64_t connects = 0, failures = 0, discarded_bytes = 0;
};

void push_start(stream_push &p, const endpoint &target, uint64_t backlog_limit);
void push_close(stream_push &p);

void push_send(stream_push &p, const char *data, size_t n);

// Appends the fd to watch, if any. Returns the number appended (0 or 1).
size_t push_poll_fds(const stream_push &p, std::vector<pollfd> &fds);
// Handles the poll result (if an fd was appended, at fds[first]) and starts
// a due reconnection. Returns the number of entries used.
size_t push_service(stream_push &p, const std::vector<pollfd> &fds, size_t first, size_t used, double now);

// Milliseconds until the next reconnection attempt; -1 when none is due.
int push_timeout_ms(const stream_push &p, double now);

uint64_t push_pending(const stream_push &p);

}  // namespace trevanix::tool
