// Small socket helpers shared by the stream server and the push client.
#pragma once

#include <cstddef>
#include <string>

#include "decode/decode_options.h"
#include "decode/name_resolver.h"

namespace trevanix::tool {

// A non-blocking listening TCP socket on host:port (port 0: any free one).
// Returns the fd, or -1 with a message. bound_port receives the real port.
int listen_tcp(const endpoint &at, uint16_t &bound_port, std::string &error);

// Starts a non-blocking connect to one resolved address. Returns the fd
// (connecting or connected), or -1 with a message.
int connect_address_start(const socket_address &to, std::string &error);

// Result of a non-blocking connect once the socket is writable: 0 or errno.
int connect_result(int fd);

void set_nonblocking(int fd);

// send(2) without SIGPIPE; returns bytes sent, 0 when the socket is full,
// -1 when the peer is gone.
long send_some(int fd, const char *data, size_t n);

// Reads and discards what the peer sent (up to 64 KiB a call). Returns false when the peer
// closed or the socket failed.
bool drain_input(int fd);

std::string peer_name(int fd);

double monotonic_seconds();

}  // namespace trevanix::tool
