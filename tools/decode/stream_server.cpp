#include "decode/stream_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "decode/frame_format.h"

#include "decode/net_socket.h"

namespace trevanix::tool {

namespace {

// The kernel's share of a client's queue: a quarter of the tool's own
// bound, at most 256 KiB, so that the bound is what decides when a stalled
// reader is dropped.
int kernel_send_buffer(uint64_t backlog_limit) {
  const uint64_t quarter = backlog_limit / 4;
  return static_cast<int>(quarter < 256 * 1024 ? quarter : 256 * 1024);
}

void drop_client(stream_server &s, size_t index) {
  ::close(s.clients[index].fd);
  s.clients.erase(s.clients.begin() + static_cast<std::ptrdiff_t>(index));
}

// Sends what it can from the backlog. Returns false when the client is gone.
bool flush_client(stream_client &c) {
  while (c.sent < c.backlog.size()) {
    const long n = send_some(c.fd, c.backlog.data() + c.sent, c.backlog.size() - c.sent);
    if (n < 0) return false;
    if (n == 0) break;
    c.sent += static_cast<size_t>(n);
  }
  if (c.sent == c.backlog.size()) {
    c.backlog.clear();
    c.sent = 0;
  } else if (c.sent > (1u << 16) && c.sent > c.backlog.size() / 2) {
    c.backlog.erase(0, c.sent);
    c.sent = 0;
  }
  return true;
}

void accept_clients(stream_server &s) {
  for (;;) {
    const int fd = ::accept4(s.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a connection that vanished before accept
    if (s.clients.size() >= s.max_clients) {
      ++s.refused;
      std::fprintf(stderr, "trevanix decode: refused a %s client from %s: limit of %u clients reached\n",
                   s.label.c_str(), peer_name(fd).c_str(), s.max_clients);
      ::close(fd);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int send_buffer = kernel_send_buffer(s.backlog_limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    ++s.accepted;
    s.clients.push_back(stream_client{fd, {}, 0, peer_name(fd), monotonic_seconds()});
  }
}

}  // namespace

bool server_open(stream_server &s, const endpoint &at, std::string &error) {
  s.listen_fd = listen_tcp(at, s.port, error);
  return s.listen_fd >= 0;
}

void server_close(stream_server &s) {
  for (auto &c : s.clients) ::close(c.fd);
  s.clients.clear();
  if (s.listen_fd >= 0) ::close(s.listen_fd);
  s.listen_fd = -1;
}

namespace {

// Queues data for one client and sends what it can. Returns false when the
// client was dropped (gone, or too far behind).
bool queue_for_client(stream_server &s, size_t i, const char *data, size_t n, double now) {
  stream_client &c = s.clients[i];
  c.backlog.append(data, n);
  c.last_queued = now;
  if (!flush_client(c)) {
    ++s.disconnected;
    drop_client(s, i);
    return false;
  }
  if (c.backlog.size() - c.sent > s.backlog_limit) {
    ++s.dropped_slow;
    s.dropped_bytes += c.backlog.size() - c.sent;
    std::fprintf(stderr, "trevanix decode: dropped %s client %s: more than %llu bytes waiting\n", s.label.c_str(),
                 c.peer.c_str(), static_cast<unsigned long long>(s.backlog_limit));
    drop_client(s, i);
    return false;
  }
  return true;
}

}  // namespace

void server_broadcast(stream_server &s, const char *data, size_t n) {
  const double now = monotonic_seconds();
  for (size_t i = 0; i < s.clients.size();) {
    if (queue_for_client(s, i, data, n, now)) ++i;
  }
}

void server_poll_fds(const stream_server &s, std::vector<pollfd> &fds) {
  fds.push_back(pollfd{s.listen_fd, POLLIN, 0});
  for (const auto &c : s.clients)
    fds.push_back(pollfd{c.fd, static_cast<short>(POLLIN | (c.backlog.size() > c.sent ? POLLOUT : 0)), 0});
}

size_t server_service(stream_server &s, const std::vector<pollfd> &fds, size_t first, double now) {
  const size_t used = 1 + s.clients.size();
  // Clients first, by index from the back so that dropping keeps the
  // remaining indices valid; the listener last, since accepting appends.
  for (size_t k = s.clients.size(); k-- > 0;) {
    const short ev = fds[first + 1 + k].revents;
    if (ev == 0) continue;
    stream_client &c = s.clients[k];
    bool alive = true;
    if (ev & (POLLIN | POLLHUP | POLLERR)) alive = drain_input(c.fd);
    if (alive && (ev & POLLOUT)) alive = flush_client(c);
    if (!alive) {
      ++s.disconnected;
      drop_client(s, k);
    }
  }
  // A quiet connection still shows the reader that the source is alive.
  if (s.heartbeat_s > 0) {
    for (size_t i = s.clients.size(); i-- > 0;) {
      const stream_client &c = s.clients[i];
      if (c.backlog.size() == c.sent && now - c.last_queued >= s.heartbeat_s)
        queue_for_client(s, i, beast_heartbeat.data(), beast_heartbeat.size(), now);
    }
  }
  if (fds[first].revents & POLLIN) accept_clients(s);
  return used;
}

int server_timeout_ms(const stream_server &s, double now) {
  if (s.heartbeat_s <= 0) return -1;
  double due = -1;  // clients with bytes waiting are polled for output, not timed
  for (const auto &c : s.clients)
    if (c.backlog.size() == c.sent && (due < 0 || c.last_queued < due)) due = c.last_queued;
  if (due < 0) return -1;
  const double wait = due + s.heartbeat_s - now;
  return wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000.0));
}

uint64_t server_pending(const stream_server &s) {
  uint64_t total = 0;
  for (const auto &c : s.clients) total += c.backlog.size() - c.sent;
  return total;
}

}  // namespace trevanix::tool
