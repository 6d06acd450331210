// Every network output of one run: the Beast and AVR servers, the push
// links and the name resolver they share, watched by the one poll loop.
#pragma once

#include <poll.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "decode/decode_options.h"
#include "decode/name_resolver.h"
#include "decode/stream_push.h"
#include "decode/stream_server.h"

namespace trevanix::tool {

struct network_hub {
  std::deque<stream_server> beast_servers, avr_servers;  // deque: stable addresses
  std::deque<stream_push> pushes;
  name_resolver resolver;
  size_t resolver_at = 0;  // its fd's index in the poll set, when there is one
  bool active = false;
};

// Opens every server (printing where each listens) and starts every push
// link. False with a message when a server cannot listen.
bool hub_open(network_hub &h, const decode_options &o, std::string &error);
void hub_close(network_hub &h);

// One block's output: Beast bytes (holding `beast_frames` frames) and AVR text.
void hub_send(network_hub &h, const std::string &beast, uint64_t beast_frames, const std::string &avr);

// Appends every fd to watch; `timeout_ms` is lowered to the next timed
// duty (a reconnection, a heartbeat).
void hub_poll_fds(network_hub &h, std::vector<pollfd> &fds, int &timeout_ms, double now);
// Handles the poll results of the fds hub_poll_fds appended from `first`.
void hub_service(network_hub &h, const std::vector<pollfd> &fds, size_t first, double now);

uint64_t hub_pending(const network_hub &h);
uint64_t hub_clients(const network_hub &h);        // server clients and connected push links
uint64_t hub_dropped_bytes(const network_hub &h);  // of dropped clients and discarded push backlogs

// At the end: frames each push target got, and a warning for a target that
// never accepted a connection.
void hub_report(const network_hub &h);

}  // namespace trevanix::tool
