/*
 * Opens TCP sockets, writes to them and watches them for a loop that must not block on a peer.
 * listen_tcp makes the listening side; connect_address_start begins an outgoing connection, and
 * connect_result tells how it ended once the socket is writable. From then on, send_some and
 * peer_still_there work on a connection of either kind. Nothing is stored here between calls.
 */
#include "decode/net_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace trevanix::tool {

namespace {

addrinfo *resolve(const endpoint &e, bool passive, std::string &error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo *list = nullptr;
  const std::string port = std::to_string(e.port);
  // An empty host is passed as null, which with AI_PASSIVE means the wildcard address, so the
  // server listens on all interfaces. The caller must free the list.
  const int rc = ::getaddrinfo(e.host.empty() ? nullptr : e.host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    error = "cannot resolve '" + e.host + "': " + ::gai_strerror(rc);
    return nullptr;
  }
  return list;
}

}  // namespace

void set_nonblocking(int fd) {
  // The present flags are read first so that setting O_NONBLOCK keeps the others.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int listen_tcp(const endpoint &at, uint16_t &bound_port, std::string &error) {
  addrinfo *list = resolve(at, true, error);
  if (!list) return -1;
  int fd = -1;
  for (addrinfo *a = list; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Lets a restarted program bind its port while old connections still sit in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The first address that both binds and listens wins, and the rest are not tried.
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 64) == 0) break;
    // Built before close(), which may change errno.
    error = "cannot listen on " + at.host + ":" + std::to_string(at.port) + ": " + std::strerror(errno);
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(list);
  if (fd < 0) {
    if (error.empty()) error = "cannot listen on " + at.host + ":" + std::to_string(at.port);
    return -1;
  }
  set_nonblocking(fd);
  // With port 0 the kernel picks the port, so the real one is read back from the socket.
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
  bound_port = ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
  return fd;
}

int connect_address_start(const socket_address &to, std::string &error) {
  const int fd = ::socket(to.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("cannot create a socket: ") + std::strerror(errno);
    return -1;
  }
  // EINPROGRESS is the normal answer of a non-blocking connect, not a failure.
  if (::connect(fd, reinterpret_cast<const sockaddr *>(&to.storage), to.length) != 0 && errno != EINPROGRESS) {
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

int connect_result(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so ask once per connect: a second call could return 0 after a
  // failure.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

long send_some(int fd, const char *data, size_t n) {
  for (;;) {
    const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    // May be less than n when the socket's buffer fills; the caller must keep the rest.
    if (sent >= 0) return static_cast<long>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

input_state drain_input(int fd) {
  // At most 64 KiB per call, so a client that floods cannot hold the loop.
  char scratch[4096];
  // 16 reads of 4096 bytes make the 64 KiB. Input left after that keeps the socket readable, so
  // the next poll() reports it again.
  for (int reads = 0; reads < 16; ++reads) {
    const ssize_t got = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (got > 0) continue;
    if (got == 0) return input_state::ended;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? input_state::open : input_state::failed;
  }
  return input_state::open;
}

bool peer_still_there(int fd, short revents, bool &reading) {
  // POLLHUP: both directions are closed, so nothing more can be sent.
  if (revents & (POLLERR | POLLHUP)) return false;
  if (!reading || !(revents & POLLIN)) return true;
  const input_state in = drain_input(fd);
  // A socket at its end stays readable, so a caller that kept asking for POLLIN would be woken at
  // once on every turn.
  if (in == input_state::ended) reading = false;
  return in != input_state::failed;
}

void cap_send_buffer(int fd, uint64_t backlog_limit) {
  const uint64_t quarter = backlog_limit / 4;
  // A limit of 400000 gives 100000 bytes; one of 4 MiB would give 1 MiB and is held to 256 KiB.
  // Comparing before the cast keeps huge limits from overflowing int.
  const int bytes = static_cast<int>(quarter < 256 * 1024 ? quarter : 256 * 1024);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

std::string peer_name(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(fd, reinterpret_cast<sockaddr *>(&ss), &len) != 0) return "?";
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (ss.ss_family == AF_INET) {
    const auto *a = reinterpret_cast<sockaddr_in *>(&ss);
    ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
    std::string name(host);
    name += ':';
    name += std::to_string(port);
    return name;
  }
  const auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
  ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
  port = ntohs(a->sin6_port);
  // The brackets keep the port apart from the colons of an IPv6 address, as in [::1]:8080.
  std::string name("[");
  name += host;
  name += "]:";
  name += std::to_string(port);
  return name;
}

// Unaffected by changes to the wall clock. The zero point is arbitrary, so only differences
// between two readings mean anything.
double monotonic_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace trevanix::tool
