#include "decode/stream_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "decode/frame_format.h"
#include "decode/loop_log.h"
#include "decode/net_socket.h"

namespace trevanix::tool {

namespace {

uint64_t stream_end(const stream_server &s) { return s.stream_start + s.stream.size(); }

uint64_t client_lag(const stream_server &s, const stream_client &c) {
  return stream_end(s) - c.position + c.own.size();
}

bool idle(const stream_server &s, const stream_client &c) { return c.own.empty() && c.position == stream_end(s); }

void drop_client(stream_server &s, size_t index) {
  ::close(s.clients[index].fd);
  s.clients.erase(s.clients.begin() + static_cast<std::ptrdiff_t>(index));
}

// Sends what it can of the client's heartbeat, then of the shared stream.
// Returns false when the client is gone.
bool flush_client(stream_server &s, stream_client &c) {
  c.blocked = false;
  while (!c.own.empty()) {
    const long n = send_some(c.fd, c.own.data(), c.own.size());
    if (n < 0) return false;
    if (n == 0) {
      c.blocked = true;
      return true;
    }
    c.own.erase(0, static_cast<size_t>(n));
  }
  const uint64_t end = stream_end(s);
  while (c.position < end) {
    const long n = send_some(c.fd, s.stream.data() + (c.position - s.stream_start), end - c.position);
    if (n < 0) return false;
    if (n == 0) {
      c.blocked = true;
      return true;
    }
    c.position += static_cast<uint64_t>(n);
  }
  return true;
}

// Drops a client whose lag passed the bound. Returns false when it did.
bool keep_within_bound(stream_server &s, size_t i, double now) {
  const stream_client &c = s.clients[i];
  const uint64_t lag = client_lag(s, c);
  if (lag <= s.backlog_limit) return true;
  ++s.dropped_slow;
  s.dropped_bytes += lag;
  char text[256];
  std::snprintf(text, sizeof text, "trevanix decode: dropped %s client %s: more than %llu bytes waiting",
                s.label.c_str(), c.peer.c_str(), static_cast<unsigned long long>(s.backlog_limit));
  log_limited("dropped a slow " + s.label + " client", text, now);
  drop_client(s, i);
  return false;
}

// Forgets the bytes every client already has.
void trim_stream(stream_server &s) {
  uint64_t low = stream_end(s);
  for (const auto &c : s.clients) low = std::min(low, c.position);
  const size_t done = static_cast<size_t>(low - s.stream_start);
  if (done == s.stream.size()) {
    s.stream.clear();
  } else if (done > (1u << 16) && done > s.stream.size() / 2) {
    s.stream.erase(0, done);
  } else {
    return;
  }
  s.stream_start = low;
}

void accept_clients(stream_server &s, double now) {
  for (;;) {
    const int fd = ::accept4(s.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a connection that vanished before accept
    if (s.clients.size() >= s.max_clients) {
      ++s.refused;
      char text[256];
      std::snprintf(text, sizeof text, "trevanix decode: refused a %s client from %s: limit of %u clients reached",
                    s.label.c_str(), peer_name(fd).c_str(), s.max_clients);
      log_limited("refused a " + s.label + " client", text, now);
      ::close(fd);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    cap_send_buffer(fd, s.backlog_limit);
    ++s.accepted;
    stream_client c;
    c.fd = fd;
    c.position = stream_end(s);  // a record boundary: the stream is queued in whole records
    c.peer = peer_name(fd);
    c.last_queued = now;
    s.clients.push_back(std::move(c));
  }
}

// One send to every client not waiting for room; each is then checked
// against the bound.
void send_round(stream_server &s, double now) {
  s.unsent_since = -1;
  for (size_t k = s.clients.size(); k-- > 0;) {
    stream_client &c = s.clients[k];
    if (!c.blocked && !idle(s, c) && !flush_client(s, c)) {
      ++s.disconnected;
      drop_client(s, k);
      continue;
    }
    keep_within_bound(s, k, now);
  }
}

bool round_due(const stream_server &s, double now) {
  if (s.unsent_since < 0) return false;
  return now - s.unsent_since >= send_round_s || stream_end(s) - s.stream_start >= send_round_bytes;
}

}  // namespace

bool server_open(stream_server &s, const endpoint &at, std::string &error) {
  s.listen_fd = listen_tcp(at, s.port, error);
  return s.listen_fd >= 0;
}

void server_close(stream_server &s) {
  for (auto &c : s.clients) ::close(c.fd);
  s.clients.clear();
  s.stream.clear();
  if (s.listen_fd >= 0) ::close(s.listen_fd);
  s.listen_fd = -1;
}

void server_broadcast(stream_server &s, const char *data, size_t n) {
  if (s.clients.empty()) {  // nobody to keep it for: a new client starts at the stream's end
    s.stream_start += s.stream.size() + n;
    s.stream.clear();
    return;
  }
  const double now = monotonic_seconds();
  s.stream.append(data, n);
  s.last_queued = now;
  if (s.unsent_since < 0) s.unsent_since = now;
  for (size_t k = s.clients.size(); k-- > 0;) keep_within_bound(s, k, now);
  trim_stream(s);
}

void server_poll_fds(const stream_server &s, std::vector<pollfd> &fds) {
  fds.push_back(pollfd{s.listen_fd, POLLIN, 0});
  for (const auto &c : s.clients)
    fds.push_back(pollfd{c.fd, static_cast<short>((c.reading ? POLLIN : 0) | (c.blocked ? POLLOUT : 0)), 0});
}

size_t server_service(stream_server &s, const std::vector<pollfd> &fds, size_t first, double now) {
  const size_t used = 1 + s.clients.size();
  // Clients first, by index from the back so that dropping keeps the
  // remaining indices valid; the listener last, since accepting appends.
  for (size_t k = s.clients.size(); k-- > 0;) {
    const short ev = fds[first + 1 + k].revents;
    if (ev == 0) continue;
    stream_client &c = s.clients[k];
    const bool was_reading = c.reading;
    bool alive = peer_still_there(c.fd, ev, c.reading);
    // A half close and a full one look the same until a write: a Beast
    // client that is quiet gets a heartbeat (which Beast readers ignore) at
    // once, so that one which closed is seen gone now, not at the next frame.
    if (alive && was_reading && !c.reading && s.heartbeat_s > 0 && idle(s, c)) {
      c.own.assign(beast_heartbeat);
      c.last_queued = now;
      alive = flush_client(s, c);
    }
    if (alive && (ev & POLLOUT)) alive = flush_client(s, c);
    if (!alive) {
      ++s.disconnected;
      drop_client(s, k);
    }
  }
  if (round_due(s, now)) send_round(s, now);
  // A quiet connection still shows the reader that the source is alive.
  if (s.heartbeat_s > 0) {
    for (size_t i = s.clients.size(); i-- > 0;) {
      stream_client &c = s.clients[i];
      if (idle(s, c) && now - std::max(c.last_queued, s.last_queued) >= s.heartbeat_s) {
        c.own.assign(beast_heartbeat);
        c.last_queued = now;
        if (!flush_client(s, c)) {
          ++s.disconnected;
          drop_client(s, i);
        }
      }
    }
  }
  trim_stream(s);
  if (fds[first].revents & POLLIN) accept_clients(s, now);
  return used;
}

int server_timeout_ms(const stream_server &s, double now) {
  double due = s.unsent_since < 0 ? -1 : s.unsent_since + send_round_s;
  if (s.heartbeat_s > 0) {
    // Clients with bytes waiting are polled for output, not timed.
    for (const auto &c : s.clients) {
      const double beat = std::max(c.last_queued, s.last_queued) + s.heartbeat_s;
      if (idle(s, c) && (due < 0 || beat < due)) due = beat;
    }
  }
  if (due < 0) return -1;
  const double wait = due - now;
  return wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000.0));
}

uint64_t server_pending(const stream_server &s) {
  uint64_t total = 0;
  for (const auto &c : s.clients) total += client_lag(s, c);
  return total;
}

}  // namespace trevanix::tool
