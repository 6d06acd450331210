// Host names looked up off the decoding loop.
//
// getaddrinfo() blocks for as long as the name service takes, which would
// stall decoding and every client. One thread runs the lookups that the
// loop queues; finished ones come back through a pipe that the loop polls.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "decode/decode_options.h"

namespace trevanix::tool {

struct socket_address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = 0;
};

struct resolve_result {
  size_t ticket = 0;                     // as given with the request
  std::vector<socket_address> addresses;  // every address, in the resolver's order
  std::string error;                     // set when there is none
};

struct resolver_state;  // shared with the thread

struct name_resolver {
  std::shared_ptr<resolver_state> state;
};

// Starts the thread. Returns false with a message when it cannot.
bool resolver_start(name_resolver &r, std::string &error);
// Stops the thread without waiting for a lookup in progress (it is left to
// finish on its own; the process may exit meanwhile).
void resolver_stop(name_resolver &r);

void resolver_request(name_resolver &r, size_t ticket, const endpoint &e);
// The fd to poll for finished lookups (-1 when not started).
int resolver_fd(const name_resolver &r);
// Finished lookups, in the order they finished.
std::vector<resolve_result> resolver_take(name_resolver &r);

}  // namespace trevanix::tool
