// A TCP server that hands one output stream (Beast or AVR) to every client.
//
// It never blocks. The stream is kept once, in a buffer every client reads
// from at its own position, and what is waiting goes to each client in one
// send every few milliseconds rather than one per block: a send is a
// syscall through the whole TCP path, so with many clients per-block sends
// cost more than decoding. A client whose lag passes the bound is dropped,
// so that a stalled reader costs memory only up to that bound. What clients
// send is read and discarded; a client that has said all it will (a half
// close) is still served until a write fails. Clients beyond the cap are
// accepted and closed at once, so they see a clean end rather than a hang.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode/decode_options.h"

namespace trevanix::tool {

struct stream_client {
  int fd = -1;
  uint64_t position = 0;   // stream offset of the next byte of the shared buffer it gets
  std::string own;         // a heartbeat not yet sent in full: it goes before the shared bytes
  bool reading = true;     // false once the client half-closed
  bool blocked = false;    // its kernel buffer was full: served when poll says writable
  std::string peer;
  double last_queued = 0;  // monotonic seconds: its accept or last heartbeat
};

struct stream_server {
  std::string label;  // "Beast", "AVR": for messages
  int listen_fd = -1;
  uint16_t port = 0;
  uint32_t max_clients = 64;
  uint64_t backlog_limit = 4u << 20;
  double heartbeat_s = 0;  // Beast: a heartbeat to a client quiet this long; 0: none
  std::vector<stream_client> clients;
  std::string stream;         // bytes some client has yet to get, from stream offset stream_start
  uint64_t stream_start = 0;
  double unsent_since = -1;   // when bytes were queued that no send round has offered yet; -1: none
  double last_queued = -1e300;  // monotonic seconds of the last broadcast
  uint64_t accepted = 0, refused = 0, dropped_slow = 0, disconnected = 0;
  uint64_t dropped_bytes = 0;  // unsent backlogs of clients dropped as too slow
};

bool server_open(stream_server &s, const endpoint &at, std::string &error);
void server_close(stream_server &s);

// Queues data for every client; it leaves in the next send round.
void server_broadcast(stream_server &s, const char *data, size_t n);

// How long queued bytes wait for a send round, at most, and the amount
// that starts one at once.
inline constexpr double send_round_s = 0.01;
inline constexpr size_t send_round_bytes = 256 * 1024;

// The fds to watch, appended: the listener, then each client.
void server_poll_fds(const stream_server &s, std::vector<pollfd> &fds);
// Handles the results for the fds server_poll_fds appended, starting at
// fds[first], and sends due heartbeats. Returns the number of entries it
// used.
size_t server_service(stream_server &s, const std::vector<pollfd> &fds, size_t first, double now);

// Milliseconds until a send round or a client's heartbeat is due; -1 when
// none will be.
int server_timeout_ms(const stream_server &s, double now);

// Bytes still queued for clients.
uint64_t server_pending(const stream_server &s);

}  // namespace trevanix::tool
