/*
 * Keeps one outgoing TCP link going and sends queued records over it, moving between resolving,
 * connecting, connected and waiting. A round starts with a name lookup, whose answer push_resolved
 * turns into connection attempts; push_service finishes them, flushes the queue and starts the
 * next round once the wait is over. push_send queues in every phase, so data can gather before a
 * link exists. The backlog, the sent offset into it and the chunk ends count from the same first
 * byte and must change together. push_poll_fds comes before poll, and push_service takes its index
 * and count afterwards.
 */
#include "decode/stream_push.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "decode/frame_format.h"
#include "decode/loop_log.h"
#include "decode/net_socket.h"

namespace trevanix::tool {

namespace {

void discard_backlog(stream_push &p) {
  p.discarded_bytes += p.backlog.size() - p.sent;
  p.backlog.clear();
  p.chunks.clear();
  p.sent = 0;
}

// The round failed (every address) or the working link dropped: wait, then
// look the name up again.
void link_down(stream_push &p, double now, const std::string &why) {
  if (p.fd >= 0) ::close(p.fd);
  p.fd = -1;
  // Read before the state changes below. A failed attempt leaves the backlog in place for the next
  // link.
  const bool was_connected = p.state == stream_push::phase::connected;
  if (was_connected) {
    // The unsent rest may start inside a record: it cannot go on a new link.
    discard_backlog(p);
    p.backoff = stream_push::first_backoff;
  }
  ++p.failures;
  log_format("trevanix decode: %s %s: %s; retrying in %.2g s",
             was_connected ? "lost the link to" : "cannot connect to", push_target_name(p).c_str(), why.c_str(),
               p.backoff);
  p.state = stream_push::phase::waiting;
  p.next_attempt = now + p.backoff;
  // Doubled after use: each failure in a row waits twice as long as the one before, up to
  // max_backoff, until a connection resets it.
  p.backoff = std::min(p.backoff * 2, stream_push::max_backoff);
}

// Starts a connection to the round's next address; the round fails once
// none is left.
void try_next_address(stream_push &p, double now) {
  // next_address moves on before the attempt, so an address whose connection fails later, in
  // push_service, is not tried again this round.
  while (p.next_address < p.addresses.size()) {
    const socket_address &a = p.addresses[p.next_address++];
    std::string error;
    p.fd = connect_address_start(a, error);
    if (p.fd >= 0) {
      cap_send_buffer(p.fd, p.backlog_limit);
      p.state = stream_push::phase::connecting;
      return;
    }
    p.round_error = error;
  }
  link_down(p, now, p.round_error.empty() ? "no address" : p.round_error);
}

void start_round(stream_push &p, name_resolver &resolver) {
  p.state = stream_push::phase::resolving;
  p.addresses.clear();
  p.next_address = 0;
  p.round_error.clear();
  resolver_request(resolver, p.ticket, p.target);
}

// Counts the frames of chunks now sent in full.
void settle_chunks(stream_push &p) {
  // Each chunk holds its end offset in the backlog and its frame count, in rising order. With sent
  // at 250 and ends at 100, 200 and 300, the first two are counted and the third waits.
  size_t done = 0;
  while (done < p.chunks.size() && p.chunks[done].first <= p.sent) p.frames_delivered += p.chunks[done++].second;
  p.chunks.erase(p.chunks.begin(), p.chunks.begin() + static_cast<std::ptrdiff_t>(done));
}

bool flush(stream_push &p) {
  while (p.sent < p.backlog.size()) {
    const long n = send_some(p.fd, p.backlog.data() + p.sent, p.backlog.size() - p.sent);
    if (n < 0) return false;
    // Nothing was taken this time: the rest stays queued, and push_poll_fds asks for POLLOUT.
    if (n == 0) break;
    p.sent += static_cast<size_t>(n);
  }
  settle_chunks(p);
  if (p.sent == p.backlog.size()) {
    p.backlog.clear();
    p.sent = 0;
  } else if (p.sent > (1u << 16) && p.sent > p.backlog.size() / 2) {
    // With more than half sent, fewer bytes are moved than dropped: 70000 sent of 100000 moves
    // 30000, and a chunk ending at 80000 then ends at 10000.
    p.backlog.erase(0, p.sent);
    for (auto &c : p.chunks) c.first -= p.sent;
    p.sent = 0;
  }
  return true;
}

void connected(stream_push &p, double now) {
  p.state = stream_push::phase::connected;
  p.reading = true;
  p.backoff = stream_push::first_backoff;
  // Counts the heartbeat interval from the connection, not from data queued before it.
  p.last_queued = now;
  ++p.connects;
  const int one = 1;
  ::setsockopt(p.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  log_format("trevanix decode: pushing Beast frames to %s", push_target_name(p).c_str());
  if (!flush(p)) link_down(p, now, std::strerror(EPIPE));
}

}  // namespace

std::string push_target_name(const stream_push &p) {
  const bool v6 = p.target.host.find(':') != std::string::npos;
  return (v6 ? "[" + p.target.host + "]" : p.target.host) + ":" + std::to_string(p.target.port);
}

void push_start(stream_push &p, const endpoint &target, size_t ticket, uint64_t backlog_limit, double heartbeat_s,
                name_resolver &resolver) {
  p.target = target;
  p.ticket = ticket;
  p.backlog_limit = backlog_limit;
  p.heartbeat_s = heartbeat_s;
  start_round(p, resolver);
}

void push_close(stream_push &p) {
  if (p.fd >= 0) ::close(p.fd);
  p.fd = -1;
  p.state = stream_push::phase::waiting;
}

void push_send(stream_push &p, const char *data, size_t n, uint64_t frames) {
  const double now = monotonic_seconds();
  // Only unsent bytes count against the limit: with a limit of 1000, 900 waiting and 200 new, this
  // branch runs. Both ways out empty the backlog, so the new data starts at its front.
  if (p.backlog.size() - p.sent + n > p.backlog_limit) {
    if (p.state == stream_push::phase::connected) {
      // The feeder does not keep up: drop the link, as the server drops a
      // stalled client.
      link_down(p, now, "more than " + std::to_string(p.backlog_limit) + " bytes waiting");
    } else {
      // Nothing of it was sent yet: discarding it whole keeps the records
      // aligned for the reader.
      discard_backlog(p);
    }
  }
  p.backlog.append(data, n);
  p.chunks.emplace_back(p.backlog.size(), frames);
  p.last_queued = now;
  if (p.state == stream_push::phase::connected && !flush(p)) link_down(p, now, std::strerror(EPIPE));
}

void push_resolved(stream_push &p, const resolve_result &r, double now) {
  // An answer that arrives in another phase, such as after push_close, is ignored.
  if (p.state != stream_push::phase::resolving) return;
  if (!r.error.empty()) {
    link_down(p, now, r.error);
    return;
  }
  p.addresses = r.addresses;
  p.next_address = 0;
  try_next_address(p, now);
}

size_t push_poll_fds(const stream_push &p, std::vector<pollfd> &fds) {
  if (p.fd < 0) return 0;
  short events = POLLOUT;  // connecting: writable when the attempt ends
  // An idle socket is nearly always writable, so asking for POLLOUT with nothing unsent would make
  // poll return at once, again and again.
  if (p.state == stream_push::phase::connected)
    events = static_cast<short>((p.reading ? POLLIN : 0) | (p.backlog.size() > p.sent ? POLLOUT : 0));
  fds.push_back(pollfd{p.fd, events, 0});
  return 1;
}

size_t push_service(stream_push &p, const std::vector<pollfd> &fds, size_t first, size_t used, double now,
                    name_resolver &resolver) {
  if (used == 1 && p.fd >= 0) {
    const short ev = fds[first].revents;
    if (p.state == stream_push::phase::connecting && ev != 0) {
      const int err = connect_result(p.fd);
      if (err != 0) {
        ::close(p.fd);
        // Cleared before moving on: with no address left, link_down would otherwise close the same
        // descriptor number a second time.
        p.fd = -1;
        p.round_error = std::strerror(err);
        try_next_address(p, now);
      } else {
        connected(p, now);
      }
    } else if (p.state == stream_push::phase::connected && ev != 0) {
      bool alive = peer_still_there(p.fd, ev, p.reading);
      if (alive && (ev & POLLOUT)) alive = flush(p);
      if (!alive) link_down(p, now, "closed by the peer");
    }
  }
  // A quiet link still shows the feeder that the source is alive.
  if (p.state == stream_push::phase::connected && p.heartbeat_s > 0 && p.backlog.size() == p.sent &&
      now - p.last_queued >= p.heartbeat_s)
    push_send(p, beast_heartbeat.data(), beast_heartbeat.size(), 0);
  if (p.state == stream_push::phase::waiting && p.fd < 0 && now >= p.next_attempt) start_round(p, resolver);
  return used;
}

int push_timeout_ms(const stream_push &p, double now) {
  double due = -1;
  if (p.state == stream_push::phase::waiting) due = p.next_attempt;
  if (p.state == stream_push::phase::connected && p.heartbeat_s > 0 && p.backlog.size() == p.sent)
    due = p.last_queued + p.heartbeat_s;
  if (due < 0) return -1;
  const double wait = due - now;
  // Rounded up so that the loop does not wake before the deadline: 0.4 ms becomes 1, where 0 would
  // spin until it is due.
  return wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000.0));
}

uint64_t push_pending(const stream_push &p) { return p.backlog.size() - p.sent; }

}  // namespace trevanix::tool
