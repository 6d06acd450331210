// A TCP server that hands one output stream (Beast or AVR) to every client.
//
// It never blocks: what a client cannot take at once waits in its own
// backlog, and a client whose backlog passes the bound is dropped so that a
// stalled reader costs memory only up to that bound. What clients send is
// read and discarded. Clients beyond the cap are accepted and closed at
// once, so they see a clean end rather than a hang.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode/decode_options.h"

namespace trevanix::tool {

struct stream_client {
  int fd = -1;
  std::string backlog;  // bytes not yet sent, from offset `sent`
  size_t sent = 0;
  std::string peer;
  double last_queued = 0;  // monotonic seconds, for the heartbeat
};

struct stream_server {
  std::string label;  // "Beast", "AVR": for messages
  int listen_fd = -1;
  uint16_t port = 0;
  uint32_t max_clients = 64;
  uint64_t backlog_limit = 4u << 20;
  double heartbeat_s = 0;  // Beast: a heartbeat to a client quiet this long; 0: none
  std::vector<stream_client> clients;
  uint64_t accepted = 0, refused = 0, dropped_slow = 0, disconnected = 0;
  uint64_t dropped_bytes = 0;  // unsent backlogs of clients dropped as too slow
};

bool server_open(stream_server &s, const endpoint &at, std::string &error);
void server_close(stream_server &s);

// Sends to every client (or queues what does not fit at once).
void server_broadcast(stream_server &s, const char *data, size_t n);

// The fds to watch, appended: the listener, then each client.
void server_poll_fds(const stream_server &s, std::vector<pollfd> &fds);
// Handles the results for the fds server_poll_fds appended, starting at
// fds[first], and sends due heartbeats. Returns the number of entries it
// used.
size_t server_service(stream_server &s, const std::vector<pollfd> &fds, size_t first, double now);

// Milliseconds until a client's heartbeat is due; -1 when none will be.
int server_timeout_ms(const stream_server &s, double now);

// Bytes still queued for clients.
uint64_t server_pending(const stream_server &s);

}  // namespace trevanix::tool
