// Pushes the Beast stream to a feeder's input, reconnecting with backoff.
//
// Each target has its own link and backoff. A round looks the host name up
// (off the loop, through the name resolver), then tries every address it
// gave in turn; when all fail, the next round waits 0.25 s, doubling to 8 s.
// Frames decoded while the link is down wait in the backlog (up to the
// bound, past which the backlog is discarded whole so that the stream stays
// frame-aligned); when the link drops, the unsent rest goes with it, since
// a partly sent record cannot be resumed on a new connection.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "decode/decode_options.h"
#include "decode/name_resolver.h"

namespace trevanix::tool {

struct stream_push {
  enum class phase { resolving, connecting, connected, waiting };
  endpoint target;
  size_t ticket = 0;  // this link's requests to the resolver
  phase state = phase::waiting;
  std::vector<socket_address> addresses;  // of the current round
  size_t next_address = 0;
  std::string round_error;  // why the last address of the round failed
  int fd = -1;
  bool reading = true;  // false once the feeder half-closed: it is still sent to
  std::string backlog;
  size_t sent = 0;
  std::vector<std::pair<size_t, uint64_t>> chunks;  // backlog end offset of each queued chunk, its frames
  uint64_t backlog_limit = 4u << 20;
  double heartbeat_s = 0;    // 0: none
  double last_queued = 0;    // monotonic seconds
  double next_attempt = 0;   // monotonic seconds
  double backoff = 0.25;     // doubles after each failed round, up to max_backoff
  static constexpr double first_backoff = 0.25;
  static constexpr double max_backoff = 8.0;
  uint64_t connects = 0, failures = 0, discarded_bytes = 0;
  uint64_t frames_delivered = 0;  // frames of chunks sent in full
};

void push_start(stream_push &p, const endpoint &target, size_t ticket, uint64_t backlog_limit, double heartbeat_s,
                name_resolver &resolver);
void push_close(stream_push &p);

// Queues a chunk of `frames` Beast frames.
void push_send(stream_push &p, const char *data, size_t n, uint64_t frames);

// A finished lookup for this link.
void push_resolved(stream_push &p, const resolve_result &r, double now);

// Appends the fd to watch, if any. Returns the number appended (0 or 1).
size_t push_poll_fds(const stream_push &p, std::vector<pollfd> &fds);
// Handles the poll result (if an fd was appended, at fds[first]), sends a
// due heartbeat and starts a due round. Returns the number of entries used.
size_t push_service(stream_push &p, const std::vector<pollfd> &fds, size_t first, size_t used, double now,
                    name_resolver &resolver);

// Milliseconds until the link needs service without any fd event (a round
// or a heartbeat); -1 when none is due.
int push_timeout_ms(const stream_push &p, double now);

uint64_t push_pending(const stream_push &p);

std::string push_target_name(const stream_push &p);

}  // namespace trevanix::tool
