#include "decode/stream_push.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "decode/net_socket.h"

namespace trevanix::tool {

namespace {

std::string target_name(const stream_push &p) { return p.target.host + ":" + std::to_string(p.target.port); }

void link_down(stream_push &p, double now, const std::string &why) {
  if (p.fd >= 0) ::close(p.fd);
  p.fd = -1;
  const bool was_connected = p.connected;
  p.connected = false;
  if (was_connected) {
    // The unsent rest may start inside a record: it cannot go on a new link.
    p.discarded_bytes += p.backlog.size() - p.sent;
    p.backlog.clear();
    p.sent = 0;
    p.backoff = stream_push::first_backoff;
  }
  ++p.failures;
  std::fprintf(stderr, "trevanix decode: %s %s: %s; retrying in %.2g s\n",
               was_connected ? "lost the link to" : "cannot connect to", target_name(p).c_str(), why.c_str(),
               p.backoff);
  p.next_attempt = now + p.backoff;
  p.backoff = std::min(p.backoff * 2, stream_push::max_backoff);
}

void attempt(stream_push &p, double now) {
  std::string error;
  p.fd = connect_tcp_start(p.target, error);
  if (p.fd < 0) link_down(p, now, error);
}

bool flush(stream_push &p) {
  while (p.sent < p.backlog.size()) {
    const long n = send_some(p.fd, p.backlog.data() + p.sent, p.backlog.size() - p.sent);
    if (n < 0) return false;
    if (n == 0) break;
    p.sent += static_cast<size_t>(n);
  }
  if (p.sent == p.backlog.size()) {
    p.backlog.clear();
    p.sent = 0;
  } else if (p.sent > (1u << 16) && p.sent > p.backlog.size() / 2) {
    p.backlog.erase(0, p.sent);
    p.sent = 0;
  }
  return true;
}

}  // namespace

void push_start(stream_push &p, const endpoint &target, uint64_t backlog_limit) {
  p.target = target;
  p.backlog_limit = backlog_limit;
  attempt(p, monotonic_seconds());
}

void push_close(stream_push &p) {
  if (p.fd >= 0) ::close(p.fd);
  p.fd = -1;
  p.connected = false;
}

void push_send(stream_push &p, const char *data, size_t n) {
  if (p.backlog.size() - p.sent + n > p.backlog_limit) {
    if (p.connected) {
      // The feeder does not keep up: drop the link, as the server drops a
      // stalled client.
      link_down(p, monotonic_seconds(), "more than " + std::to_string(p.backlog_limit) + " bytes waiting");
    } else {
      // Nothing of it was sent yet: discarding it whole keeps the records
      // aligned for the reader.
      p.discarded_bytes += p.backlog.size();
      p.backlog.clear();
      p.sent = 0;
    }
  }
  p.backlog.append(data, n);
  if (p.connected && !flush(p)) link_down(p, monotonic_seconds(), std::strerror(EPIPE));
}

size_t push_poll_fds(const stream_push &p, std::vector<pollfd> &fds) {
  if (p.fd < 0) return 0;
  short events = POLLIN;
  if (!p.connected || p.backlog.size() > p.sent) events = static_cast<short>(events | POLLOUT);
  if (!p.connected) events = POLLOUT;
  fds.push_back(pollfd{p.fd, events, 0});
  return 1;
}

size_t push_service(stream_push &p, const std::vector<pollfd> &fds, size_t first, size_t used, double now) {
  if (used == 1 && p.fd >= 0) {
    const short ev = fds[first].revents;
    if (!p.connected && ev != 0) {
      const int err = connect_result(p.fd);
      if (err != 0) {
        link_down(p, now, std::strerror(err));
      } else {
        p.connected = true;
        p.backoff = stream_push::first_backoff;
        ++p.connects;
        std::fprintf(stderr, "trevanix decode: pushing Beast frames to %s\n", target_name(p).c_str());
        if (!flush(p)) link_down(p, now, std::strerror(EPIPE));
      }
    } else if (p.connected && ev != 0) {
      bool alive = true;
      if (ev & (POLLIN | POLLHUP | POLLERR)) alive = drain_input(p.fd);
      if (alive && (ev & POLLOUT)) alive = flush(p);
      if (!alive) link_down(p, now, "closed by the peer");
    }
  }
  if (p.fd < 0 && now >= p.next_attempt) attempt(p, now);
  return used;
}

int push_timeout_ms(const stream_push &p, double now) {
  if (p.fd >= 0) return -1;
  const double wait = p.next_attempt - now;
  return wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000.0));
}

uint64_t push_pending(const stream_push &p) { return p.backlog.size() - p.sent; }

}  // namespace trevanix::tool
