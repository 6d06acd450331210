/*
 * Joins the listening servers, the outgoing pushes and the name resolver into one group driven by
 * a poll loop. On each turn hub_poll_fds appends their descriptors and shortens the timeout, the
 * caller polls, and hub_service hands the results out again. Descriptors are matched to owners by
 * position alone, so both functions must walk the groups in the same order, and the groups must
 * not change in between. hub_send feeds encoded bytes to the receivers of each format.
 */
#include "decode/network_hub.h"

#include <cstdio>

#include "decode/net_socket.h"

namespace trevanix::tool {

namespace {

// A colon means an IPv6 address: "::1" becomes "[::1]", so the port printed after it can be told
// apart.
std::string host_for_messages(const std::string &host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

bool open_servers(std::deque<stream_server> &servers, const char *label, const std::vector<endpoint> &at,
                  const decode_options &o, double heartbeat_s, std::string &error) {
  for (const endpoint &e : at) {
    stream_server &server = servers.emplace_back();
    server.label = label;
    server.max_clients = o.max_clients;
    server.backlog_limit = o.client_backlog;
    server.heartbeat_s = heartbeat_s;
    // On failure, the servers opened so far stay in the deque, where hub_close reaches them.
    if (!server_open(server, e, error)) return false;
    std::fprintf(stderr, "trevanix decode: serving %s on %s:%u\n", label, host_for_messages(e.host).c_str(),
                 server.port);
  }
  return true;
}

// A negative value means no limit on either side: -1 and 500 give 500, 500 and 200 give 200, 200
// and -1 leave 200.
void lower(int &timeout_ms, int wait) {
  if (wait >= 0 && (timeout_ms < 0 || wait < timeout_ms)) timeout_ms = wait;
}

}  // namespace

bool hub_open(network_hub &h, const decode_options &o, std::string &error) {
  h.active = !o.beast_listen.empty() || !o.avr_listen.empty() || !o.beast_connect.empty();
  if (!open_servers(h.beast_servers, "Beast", o.beast_listen, o, o.beast_heartbeat_s, error)) return false;
  // AVR servers get a heartbeat of 0, and hub_poll_fds asks them for no timeout; giving them a
  // heartbeat would mean changing both places.
  if (!open_servers(h.avr_servers, "AVR", o.avr_listen, o, 0, error)) return false;
  // Without push targets no resolver thread is started; resolver_fd then gives -1 and the polling
  // code passes over it.
  if (o.beast_connect.empty()) return true;
  if (!resolver_start(h.resolver, error)) return false;
  // The index handed to push_start must be the push's place in h.pushes, because hub_service uses
  // a result's ticket to pick the push.
  for (size_t i = 0; i < o.beast_connect.size(); ++i)
    push_start(h.pushes.emplace_back(), o.beast_connect[i], i, o.client_backlog, o.beast_heartbeat_s, h.resolver);
  return true;
}

void hub_close(network_hub &h) {
  for (auto &s : h.beast_servers) server_close(s);
  for (auto &s : h.avr_servers) server_close(s);
  for (auto &p : h.pushes) push_close(p);
  // Does nothing if the resolver was never started, as when hub_open had no push targets.
  resolver_stop(h.resolver);
}

// Either string may be empty, and its receivers are then left alone. The frame count goes only to
// the pushes.
void hub_send(network_hub &h, const std::string &beast, uint64_t beast_frames, const std::string &avr) {
  if (!beast.empty()) {
    for (auto &s : h.beast_servers) server_broadcast(s, beast.data(), beast.size());
    for (auto &p : h.pushes) push_send(p, beast.data(), beast.size(), beast_frames);
  }
  if (!avr.empty())
    for (auto &s : h.avr_servers) server_broadcast(s, avr.data(), avr.size());
}

void hub_poll_fds(network_hub &h, std::vector<pollfd> &fds, int &timeout_ms, double now) {
  for (auto &s : h.beast_servers) {
    server_poll_fds(s, fds);
    lower(timeout_ms, server_timeout_ms(s, now));
  }
  for (auto &s : h.avr_servers) server_poll_fds(s, fds);
  for (auto &p : h.pushes) {
    push_poll_fds(p, fds);
    lower(timeout_ms, push_timeout_ms(p, now));
  }
  // An index into the whole of fds, including whatever the caller put there first, so hub_service
  // uses it without adding to it.
  h.resolver_at = fds.size();
  if (resolver_fd(h.resolver) >= 0) fds.push_back(pollfd{resolver_fd(h.resolver), POLLIN, 0});
}

void hub_service(network_hub &h, const std::vector<pollfd> &fds, size_t first, double now) {
  size_t at = first;
  // Each call returns how many entries belonged to that server, which moves at to the next owner's
  // first entry.
  for (auto &s : h.beast_servers) at += server_service(s, fds, at, now);
  for (auto &s : h.avr_servers) at += server_service(s, fds, at, now);
  for (auto &p : h.pushes) {
    // A push without a descriptor has no entry: if only the second of two has one, the first uses
    // 0 and the second reads fds[at].
    const size_t used = p.fd >= 0 ? 1 : 0;  // as push_poll_fds appended before the poll
    at += push_service(p, fds, at, used, now, h.resolver);
  }
  // Answers come after the loop over the pushes. If push_resolved opened a descriptor before that
  // loop, used would count an entry that was never polled, and the later pushes would read the
  // wrong ones.
  if (resolver_fd(h.resolver) >= 0 && h.resolver_at < fds.size() && (fds[h.resolver_at].revents & POLLIN))
    for (const resolve_result &r : resolver_take(h.resolver))
      if (r.ticket < h.pushes.size()) push_resolved(h.pushes[r.ticket], r, now);
}

uint64_t hub_pending(const network_hub &h) {
  uint64_t n = 0;
  for (const auto &s : h.beast_servers) n += server_pending(s);
  for (const auto &s : h.avr_servers) n += server_pending(s);
  for (const auto &p : h.pushes) n += push_pending(p);
  return n;
}

uint64_t hub_clients(const network_hub &h) {
  uint64_t n = 0;
  for (const auto &s : h.beast_servers) n += s.clients.size();
  for (const auto &s : h.avr_servers) n += s.clients.size();
  // A push counts only while connected, not while it looks up a name, connects or waits.
  for (const auto &p : h.pushes) n += p.state == stream_push::phase::connected ? 1 : 0;
  return n;
}

uint64_t hub_dropped_bytes(const network_hub &h) {
  uint64_t n = 0;
  for (const auto &s : h.beast_servers) n += s.dropped_bytes;
  for (const auto &s : h.avr_servers) n += s.dropped_bytes;
  for (const auto &p : h.pushes) n += p.discarded_bytes;
  return n;
}

// Covers the pushes only. A push with no connection prints its failures as the number of attempts.
void hub_report(const network_hub &h) {
  for (const auto &p : h.pushes) {
    const std::string name = push_target_name(p);
    if (p.connects == 0)
      std::fprintf(stderr,
                   "trevanix decode: warning: %s never accepted a connection (%llu attempts): nothing was "
                   "delivered there\n",
                   name.c_str(), static_cast<unsigned long long>(p.failures));
    else
      std::fprintf(stderr, "trevanix decode: %s got %llu frames over %llu connection%s\n", name.c_str(),
                   static_cast<unsigned long long>(p.frames_delivered), static_cast<unsigned long long>(p.connects),
                   p.connects == 1 ? "" : "s");
  }
}

}  // namespace trevanix::tool
