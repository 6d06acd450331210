// Small socket helpers shared by the stream server and the push client.
#pragma once

#include <cstddef>
#include <cstdint>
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

enum class input_state { open, ended, failed };

// Reads and discards what the peer sent (up to 64 KiB a call). `ended`
// when the peer has said all it will (it may still be reading), `failed`
// when the socket failed.
input_state drain_input(int fd);

// The kernel's share of a connection's queue: a quarter of the tool's own
// bound, at most 256 KiB, so that the bound is what decides when a stalled
// reader is dropped, and the delay it documents is the real one.
// What poll() said about a connection we write to, before any write:
// false when it is gone. Input is read and discarded; at its end `reading`
// turns false (the peer said all it will, and may still read), so the
// caller stops asking for input but keeps sending until a write fails.
bool peer_still_there(int fd, short revents, bool &reading);

void cap_send_buffer(int fd, uint64_t backlog_limit);

std::string peer_name(int fd);

double monotonic_seconds();

}  // namespace trevanix::tool
