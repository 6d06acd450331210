/*
 * Runs getaddrinfo() on one detached thread and hands the answers to a polling loop.
 * resolver_request queues work under the lock; run looks it up with the lock released, stores the
 * result and writes a byte to the pipe; resolver_take empties the pipe and collects the results.
 * resolver_start must have succeeded before resolver_request is called.
 */
#include "decode/name_resolver.h"

#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace trevanix::tool {

// The lock guards requests, done and stopping. The pipe is closed when the last owner lets go, so
// a thread still in a lookup cannot write to a descriptor number that has since been reused.
struct resolver_state {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::pair<size_t, endpoint>> requests;
  std::vector<resolve_result> done;
  bool stopping = false;
  int pipe_read = -1, pipe_write = -1;

  ~resolver_state() {
    if (pipe_read >= 0) ::close(pipe_read);
    if (pipe_write >= 0) ::close(pipe_write);
  }
};

namespace {

resolve_result look_up(size_t ticket, const endpoint &e) {
  resolve_result out;
  out.ticket = ticket;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo() may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo *list = nullptr;
  const std::string port = std::to_string(e.port);
  const int rc = ::getaddrinfo(e.host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    out.error = std::string("cannot resolve '") + e.host + "': " + ::gai_strerror(rc);
    return out;
  }
  for (addrinfo *a = list; a; a = a->ai_next) {
    socket_address s;
    std::memcpy(&s.storage, a->ai_addr, a->ai_addrlen);
    s.length = a->ai_addrlen;
    s.family = a->ai_family;
    out.addresses.push_back(s);
  }
  ::freeaddrinfo(list);
  if (out.addresses.empty()) out.error = "no address for '" + e.host + "'";
  return out;
}

void run(std::shared_ptr<resolver_state> st) {
  std::unique_lock<std::mutex> guard(st->lock);
  for (;;) {
    // The condition is tested before sleeping, so a request queued before the thread got here is
    // not missed.
    st->wake.wait(guard, [&] { return st->stopping || !st->requests.empty(); });
    if (st->stopping) return;
    auto [ticket, e] = st->requests.front();
    st->requests.pop_front();
    // A lookup can take long; holding the lock through it would make resolver_request, and with it
    // the loop, wait.
    guard.unlock();
    resolve_result r = look_up(ticket, e);
    guard.lock();
    // A stop may have come during the lookup; nobody would collect the result then.
    if (st->stopping) return;
    st->done.push_back(std::move(r));
    const char one = 1;
    if (::write(st->pipe_write, &one, 1) < 0) {
      // The pipe is full: the loop has wake-ups pending anyway.
    }
  }
}

}  // namespace

bool resolver_start(name_resolver &r, std::string &error) {
  auto st = std::make_shared<resolver_state>();
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  st->pipe_read = fds[0];
  st->pipe_write = fds[1];
  try {
    std::thread(run, st).detach();
  } catch (const std::system_error &e) {
    error = std::string("cannot start the name resolver: ") + e.what();
    return false;
  }
  // Handed over only once the thread runs. On the failures above, r.state is untouched and the
  // destructor of st closes the pipe, if there is one.
  r.state = std::move(st);
  return true;
}

void resolver_stop(name_resolver &r) {
  if (!r.state) return;
  {
    std::lock_guard<std::mutex> guard(r.state->lock);
    r.state->stopping = true;
  }
  r.state->wake.notify_all();
  r.state.reset();  // the thread keeps its own reference until it returns
}

void resolver_request(name_resolver &r, size_t ticket, const endpoint &e) {
  {
    std::lock_guard<std::mutex> guard(r.state->lock);
    r.state->requests.emplace_back(ticket, e);
  }
  r.state->wake.notify_one();
}

int resolver_fd(const name_resolver &r) { return r.state ? r.state->pipe_read : -1; }

std::vector<resolve_result> resolver_take(name_resolver &r) {
  std::vector<resolve_result> out;
  if (!r.state) return out;
  char scratch[64];
  // The pipe is emptied before the results are taken. The other way round, a result stored in
  // between would lose its wake-up byte and wait until another lookup finished.
  while (::read(r.state->pipe_read, scratch, sizeof scratch) > 0) {
  }
  std::lock_guard<std::mutex> guard(r.state->lock);
  out.swap(r.state->done);
  return out;
}

}  // namespace trevanix::tool
